#include "keywords/keyword_tables.h"

namespace {

constexpr std::string_view kLeadEntries[] = {
    "BEGIN", "END;",  "IF",   "THEN", "ELSE",  "WHILE", "REPEAT",    "UNTIL",    "DO",   "FOR",
    "END.",  "END",   "CASE", "TYPE", "CONST", "VAR",   "PROCEDURE", "FUNCTION", " OR ",
};
constexpr std::string_view kSplitEntries[] = {"IF", "THEN", "ELSE", "BEGIN", " DO ", " OR "};
constexpr std::string_view kLabelEntries[] = {":", "BEGIN"};

// Only a to z are folded: bytes of 128 or more must stay unmatched.
inline char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

constinit const KeywordTable LeadKeywordTable = {kLeadEntries, std::size(kLeadEntries)};
constinit const KeywordTable SplitKeywordTable = {kSplitEntries, std::size(kSplitEntries)};
constinit const KeywordTable LabelKeywordTable = {kLabelEntries, std::size(kLabelEntries)};

KeywordCode MatchLeadKeyword(const KeywordTable& table, std::string_view text) {
  for (size_t k = 0; k < table.count; ++k) {
    std::string_view entry = table.entries[k];
    if (entry.size() > text.size()) continue;
    size_t m = 0;
    while (m < entry.size() && Fold(text[m]) == entry[m]) ++m;
    if (m == entry.size()) return static_cast<KeywordCode>(k);
  }
  return kNoKeyword;
}

uint16_t ScanKeywords(const KeywordTable& table, std::string_view text, size_t& endPosition) {
  const size_t length = text.size();
  endPosition = length;
  uint16_t result = 0;
  for (size_t k = 0; k < table.count; ++k) {
    std::string_view entry = table.entries[k];
    size_t p = 0;
    size_t m = 0;
    for (;;) {
      while (p < length && m < entry.size() && Fold(text[p]) == entry[m]) {
        ++p;
        ++m;
        // The split point is the blank right after a whole entry, or the end
        // of the text whenever an attempt, finished or not, runs into it.
        if (m == entry.size() && p < length && text[p] == ' ') {
          endPosition = p;
        } else if (p == length) {
          endPosition = p;
        }
      }
      if (m == entry.size()) {
        if (k < 16) result = static_cast<uint16_t>(result | (1u << k));
        break;
      }
      if (p >= length) break;
      // The character that failed is not tried as the start of a new attempt.
      m = 0;
      ++p;
    }
  }
  return result;
}

size_t FindWord(std::string_view word, std::string_view text) {
  size_t p = 0;
  size_t m = 0;
  while (p < text.size() && m < word.size()) {
    m = (Fold(text[p]) == word[m]) ? m + 1 : 0;
    ++p;
  }
  return m;
}

int HasSemicolon(std::string_view text) { return text.find(';') != std::string_view::npos ? 1 : 0; }

size_t LabelTextColumn(std::string_view text) {
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i - 1] == ':' && text[i] == ' ') return i;
  }
  return 0;
}
