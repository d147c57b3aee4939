/*
 * Checks the facts found ahead against the same answers worked out step by step on the line. Split
 * facts must match SplitOffComment followed by a scan of the shortened line, label facts the
 * direct calls of LabelTextColumn and ScanKeywords. Both sides find the comment through
 * CommentStart, so these tests show agreement, not where the cut belongs.
 */
#include "intake/line_facts.h"

#include <gtest/gtest.h>

#include <string>

#include "intake/line_shaping.h"
#include "keywords/keyword_tables.h"

namespace {

// The facts found ahead must be what the read phase would find on the line
// itself: its comment set apart, then the split table scanned.
TEST(LineFactsTest, SplitFactsAreWhatSplittingTheLineGives) {
  const char* lines[] = {
      "IF a THEN b := 1;",
      "IF a THEN   { why }  b := 1;",
      "IF a THEN BEGIN  (* start *)",
      "IF s = '{' THEN",
      "IF s = 'it''s' THEN x // note",
      "IF 'a//b' = s THEN // c",
      "IF a THEN   ",
      "IF (a) AND (b) THEN BEGIN",
      "IF x = ' THEN",
      "IF",
  };
  for (const char* text : lines) {
    std::string line = text, writeBack;
    SplitOffComment(writeBack, line);
    size_t endPosition = 0;
    const uint16_t found = ScanKeywords(SplitKeywordTable, line, endPosition);
    size_t apostrophes = 0;
    // Without the bound, an end position past the line would read beyond its text.
    for (size_t i = 0; i < std::min(endPosition, line.size()); ++i) apostrophes += line[i] == '\'';

    const SplitFacts facts = FindSplitFacts(text);
    EXPECT_EQ(std::string(text).substr(0, facts.keptSize), line) << text;
    // Trailing spaces without a comment are in neither part: "IF a THEN   " keeps 9 characters and
    // writes nothing back.
    EXPECT_EQ(facts.comment ? std::string(text).substr(facts.keptSize) : "", writeBack) << text;
    EXPECT_EQ(facts.found, found) << text;
    EXPECT_EQ(facts.endPosition, endPosition) << text;
    EXPECT_EQ(facts.oddApostrophes, apostrophes % 2 == 1) << text;
  }
}

TEST(LineFactsTest, LabelFactsNeedAColon) {
  const LabelFacts none = FindLabelFacts("WRITELN(x);");
  EXPECT_FALSE(none.colon);
  EXPECT_EQ(none.column, 0u);
  EXPECT_EQ(none.scan, 0u);
  // A colon inside a string literal counts as well, hence the WRITELN line.
  for (const char* text : {"1: BEGIN", "red, green: x := 1;", "WRITELN('Sum: ', s);"}) {
    const LabelFacts facts = FindLabelFacts(text);
    size_t ignored;
    EXPECT_TRUE(facts.colon) << text;
    EXPECT_EQ(facts.column, LabelTextColumn(text)) << text;
    EXPECT_EQ(facts.scan, ScanKeywords(LabelKeywordTable, text, ignored)) << text;
  }
}

}  // namespace
