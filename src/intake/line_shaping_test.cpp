/*
 * Runs the shaping of IF and ELSE lines without a reader. Shape feeds ShapeLines from a vector
 * through NextOf and collects the finished lines through Keep, both reaching one Lines object by
 * the context pointer. The count of lines taken lets a test notice a line read too many as well as
 * a wrong cut. The string helpers SplitOffComment and MoveTail are then checked alone, with tables
 * of cases.
 */
#include "intake/line_shaping.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Shaped = std::vector<std::pair<std::string, KeywordCode>>;

struct Lines {
  std::vector<std::string> texts;  // after the first
  size_t next = 0;
  Shaped shaped;
};

bool NextOf(void* context, SourceLine& line) {
  Lines& lines = *static_cast<Lines*>(context);
  // Running out is how a test plays the edge of a batch: ShapeLines then returns false.
  if (lines.next == lines.texts.size()) return false;
  const std::string& text = lines.texts[lines.next++];
  // The view points into texts, which stays unchanged while ShapeLines runs.
  line = {text, kLineEnded, MatchLeadKeyword(LeadKeywordTable, text)};
  return true;
}

void Keep(void* context, std::string_view text, KeywordCode leadCode) {
  // The text is valid only during the call, so the pair makes its own string from it.
  static_cast<Lines*>(context)->shaped.emplace_back(text, leadCode);
}

Shaped Shape(const std::string& first, std::vector<std::string> after, bool& complete,
             size_t& taken) {
  Lines lines{std::move(after), 0, {}};
  ShapingBuffers buffers;
  complete = ShapeLines({first, kLineEnded, MatchLeadKeyword(LeadKeywordTable, first)}, buffers,
                        NextOf, Keep, &lines);
  taken = lines.next;
  return lines.shaped;
}

TEST(ShapeLinesTest, TakesOnlyTheLinesItNeedsAndGivesEachWithItsCode) {
  bool complete = false;
  size_t taken = 0;
  // ELSE, then its rest as a line of its own: an IF, cut after THEN.
  EXPECT_EQ(Shape("ELSE IF a THEN b := 1;", {"c;"}, complete, taken),
            (Shaped{{"ELSE", kElseCode}, {"IF a THEN ", kIfCode}, {"b := 1;", kNoKeyword}}));
  EXPECT_TRUE(complete);
  // The cut after THEN already settles the IF, so "c;" is never asked for.
  EXPECT_EQ(taken, 0u);
  // Joined twice; then whole, with nothing more to take.
  EXPECT_EQ(Shape("IF ab", {"THEN xb", "THEN BEGIN", "END;"}, complete, taken),
            (Shaped{{"IF ab THEN xb THEN BEGIN", kIfCode}}));
  EXPECT_TRUE(complete);
  EXPECT_EQ(taken, 2u);
  // A line read ahead and not joined is given as it is, ELSE and all.
  EXPECT_EQ(Shape("IF a THEN", {"ELSE x"}, complete, taken),
            (Shaped{{"IF a THEN", kIfCode}, {"ELSE x", kElseCode}}));
  // The line read ahead counts as taken though it was not joined; a caller must go on after it.
  EXPECT_EQ(taken, 1u);
}

TEST(ShapeLinesTest, SaysWhenTheLinesItNeedsAreNotThere) {
  bool complete = true;
  size_t taken = 0;
  // An IF line that still needs its successor is not given before that one is read.
  Shape("IF a THEN", {}, complete, taken);
  EXPECT_FALSE(complete);
  // The ELSE was given before its rest asked for a line: the caller drops it.
  Shaped shaped = Shape("ELSE IF a THEN", {}, complete, taken);
  EXPECT_FALSE(complete);
  EXPECT_EQ(shaped, (Shaped{{"ELSE", kElseCode}}));
}

struct CommentCase {
  const char* name;
  std::string line;
  std::string kept;
  // Empty stands for a line without a comment; the last check of the test relies on it.
  std::string writeBack;
};

// BraceInString and SlashesInString show the difference: a brace cuts inside a literal, "//" does
// not.
const CommentCase kCommentCases[] = {
    {"NoComment", "IF a THEN", "IF a THEN", ""},
    {"TrailingSpacesGo", "IF a   ", "IF a", ""},
    {"BlanksBeforeCommentGoBack", "IF a THEN BEGIN  { positive }", "IF a THEN BEGIN",
     "  { positive }"},
    {"ParenStar", "IF a (* x *) THEN", "IF a", " (* x *) THEN"},
    {"ParenWithoutStar", "IF a ( * x", "IF a ( * x", ""},
    {"ParenAtEnd", "IF a (", "IF a (", ""},
    {"SlashAtEnd", "IF a /", "IF a /", ""},
    {"BraceInString", "IF s = '{' THEN", "IF s = '", "{' THEN"},
    {"SlashesInString", "IF s = '//' THEN // c", "IF s = '//' THEN", " // c"},
    {"DoubledApostrophes", "IF 'it''s' // c", "IF 'it''s'", " // c"},
    {"SlashBeforeBrace", "IF a // c { d }", "IF a", " // c { d }"},
    {"BraceBeforeSlash", "IF a { c } // d", "IF a", " { c } // d"},
    {"TabIsNoSpace", "IF a\t{ c }", "IF a\t", "{ c }"},
    {"OnlyComment", "  { c }", "", "  { c }"},
    {"Empty", "", "", ""},
};

TEST(SplitOffCommentTest, KeepsTheWriteBackText) {
  // One slot serves all the cases and starts filled, so text left from an earlier line would show.
  std::string slot = "old";
  for (const CommentCase& c : kCommentCases) {
    SCOPED_TRACE(c.name);
    std::string line = c.line;
    SplitOffComment(slot, line);
    EXPECT_EQ(line, c.kept);
    EXPECT_EQ(slot, c.writeBack);
    // With a comment the two parts must add up to the whole line, blanks included. Without one the
    // trailing spaces are lost: "IF a   " comes back as "IF a".
    EXPECT_EQ(line + slot, c.writeBack.empty() ? c.kept : c.line);
  }
}

TEST(MoveTailTest, CharacterAtPositionStaysWithSource) {
  // Position 9 in the first case is the blank after THEN, so ten characters stay. Position 3 is
  // the last character of "IF a" and 10 lies past it: both leave the source whole and the
  // destination empty.
  struct {
    std::string source;
    size_t position;
    std::string kept, moved;
  } cases[] = {
      {"IF a THEN x := 1", 9, "IF a THEN ", "x := 1"},
      {"IF a", 2, "IF ", "a"},
      {"IF a", 3, "IF a", ""},
      {"IF a", 10, "IF a", ""},
  };
  for (auto& c : cases) {
    std::string destination = "old";
    std::string source = c.source;
    MoveTail(destination, source, c.position);
    EXPECT_EQ(source, c.kept);
    EXPECT_EQ(destination, c.moved);
  }
}

}  // namespace
