/*
 * Works out from a line's text alone where its comment begins and what the label and split keyword
 * tables find in it. For an IF line CommentStart gives the cut, KeptSizeBefore drops the spaces
 * before it, and the keyword scan then sees just the kept part. The text itself is never changed.
 */
#include "intake/line_facts.h"

#include <algorithm>
#include <array>

#include "keywords/keyword_tables.h"

namespace {

// The bytes at which a comment may start or a string literal begin or end.
constexpr auto kCommentScanStops = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : {'{', '(', '/', '\''}) stops[c] = true;
  return stops;
}();

}  // namespace

LabelFacts FindLabelFacts(std::string_view text) {
  LabelFacts facts;
  // A label needs a colon, and most lines have none.
  facts.colon = text.find(':') != std::string_view::npos;
  if (facts.colon) {
    size_t ignored;
    facts.scan = ScanKeywords(LabelKeywordTable, text, ignored);
    facts.column = LabelTextColumn(text);
  }
  return facts;
}

size_t CommentStart(std::string_view text) {
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!kCommentScanStops[static_cast<unsigned char>(c)]) continue;
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // A brace or "(*" counts even inside a string literal; inString holds back only "//". So IF s
    // = '{' THEN gives 8, the brace.
    if (c == '{' || (c == '(' && next == '*') || (c == '/' && next == '/' && !inString)) return i;
    // A doubled apostrophe flips this twice, so 'it''s' ends outside the string.
    if (c == '\'') inString = !inString;
  }
  return text.size();
}

size_t KeptSizeBefore(std::string_view text, size_t commentStart) {
  // Only spaces go; a tab before the comment stays in the line.
  size_t end = commentStart;
  while (end > 0 && text[end - 1] == ' ') --end;
  return end;
}

SplitFacts FindSplitFacts(std::string_view text) {
  SplitFacts facts;
  const size_t start = CommentStart(text);
  facts.comment = start < text.size();
  facts.keptSize = KeptSizeBefore(text, start);
  const std::string_view kept = text.substr(0, facts.keptSize);
  facts.found = ScanKeywords(SplitKeywordTable, kept, facts.endPosition);
  const std::string_view before = kept.substr(0, std::min(facts.endPosition, kept.size()));
  // An odd count puts endPosition inside a string literal, where ShapeLines must neither cut nor
  // join.
  facts.oddApostrophes = std::count(before.begin(), before.end(), '\'') % 2 != 0;
  return facts;
}
