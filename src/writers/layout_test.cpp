/*
 * Runs the layout pass over lists of texts and compares what each line gets with worked-out
 * tables. The first test walks the demo program and also checks the block stack and case mode
 * after each line. The others go through LayOut, which starts a fresh state and keeps just depth,
 * marker and pad, so one case can't affect the next. Two long inputs then check that depth goes on
 * counting below the 16-bit range and beyond a full block stack.
 */
#include "writers/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keywords/block_stack.h"
#include "platform/console_output.h"
#include "tests/writer_testutil.h"
#include "writers/layout_testutil.h"

namespace {

// The stack's entries as the numbers they are, bottom first.
std::vector<int> StackBottomUp(const BlockStack& stack) {
  std::vector<int> entries;
  // PeekBlock counts from the top, with 1 the newest entry, so going down from the count gives the
  // oldest first.
  for (int depth = BlockStackCount(stack); depth >= 1; --depth)
    entries.push_back(static_cast<int>(PeekBlock(stack, depth)));
  return entries;
}

// The blocks the worked program pushes, as StackBottomUp gives them.
constexpr int kBegin = static_cast<int>(BlockOf(LeadCodeOf("BEGIN")));
constexpr int kIfWithBegin = static_cast<int>(kIfWithBeginBlock);
constexpr int kCase = static_cast<int>(kCaseBlock);
constexpr int kLabelBegin = static_cast<int>(kLabelBeginBlock);
constexpr int kVar = static_cast<int>(BlockOf(LeadCodeOf("VAR")));

// What one line must give: depth, marker and pad are returned for the line, while stack and
// caseMode are the state after it. An END; row can thus show an empty stack with case mode still
// on, because the pass tests for an empty stack before it pops.
struct DemoRow {
  int64_t depth;
  BranchMarker marker;
  int64_t pad;
  std::vector<int> stack;
  bool caseMode;
};

// After IF i > 1 THEN BEGIN the next statement already pops the entry, but the depth stays 3,
// since the top entry is the IF-with-BEGIN block and not a plain IF. The END after it pops a plain
// BEGIN entry, and the statement after ELSE pops the last one while the depth stays 2.
TEST(LayoutTest, WorkedProgramGetsItsDepthsMarkersPadsAndStack) {
  // The first label reaches depth 4 in two steps: CASE at 2 leaves a pending increment, giving 3,
  // and the first label adds one more. The pads follow from a widest label column of 5: a label
  // with column 2 gets 5 - 2 + 1 = 4, the widest label gets 1, and a line without a label counts
  // as column 0 and gets 6.
  const std::vector<DemoRow> rows = {
      {0, MarkerNone, 0, {}, false},                              // PROGRAM Demo;
      {0, MarkerOpen, 0, {kVar}, false},                          // VAR
      {1, MarkerNone, 0, {kVar}, false},                          // i, n : INTEGER;
      {0, MarkerOpen, 0, {kBegin}, false},                        // BEGIN
      {1, MarkerNone, 0, {kBegin}, false},                        // n := 0;
      {1, MarkerNone, 0, {kBegin}, false},                        // FOR i := 1 TO 3 DO
      {1, MarkerOpen, 0, {kBegin, kBegin}, false},                // BEGIN
      {2, MarkerOpen, 0, {kBegin, kBegin, kIfWithBegin}, false},  // IF i > 1 THEN BEGIN
      {3, MarkerClose, 0, {kBegin, kBegin}, false},               // n := n + i;
      {3, MarkerNone, 0, {kBegin, kBegin}, false},                // WRITELN(n);
      {2, MarkerClose, 0, {kBegin}, false},                       // END
      {2, MarkerBranch, 0, {kBegin}, false},                      // ELSE
      {2, MarkerClose, 0, {}, false},                             // n := 1;
      {2, MarkerOpen, 0, {kCase}, true},                          // CASE i OF
      {4, MarkerNone, 4, {kCase}, true},                          // 1: n := n * 2;
      {4, MarkerOpen, 1, {kCase, kLabelBegin}, true},             // 2, 3: BEGIN
      {5, MarkerNone, 6, {kCase, kLabelBegin}, true},             // n := n - 1;
      {4, MarkerClose, 6, {kCase}, true},                         // END;
      {3, MarkerClose, 6, {}, true},                              // END;
      {2, MarkerClose, 6, {}, false},                             // END;
      {1, MarkerClose, 0, {}, false},                             // END.
  };
  const std::vector<std::string>& texts = DemoTexts();
  // Both lists are indexed together below, so a difference in length has to end the test here.
  ASSERT_EQ(rows.size(), texts.size());

  // Whatever an earlier pass left in the state must not matter.
  LayoutState state;
  PushBlock(state.stack, kTypeBlock);
  PushBlock(state.stack, kIfBlock);
  state.depth = 7;
  StartLayout(state, kDemoWidest);
  for (size_t i = 0; i < texts.size(); ++i) {
    LayoutLine line = NextLayoutLine(state, texts[i]);
    EXPECT_EQ(line.depth, rows[i].depth) << "line " << i + 1;
    EXPECT_EQ(line.marker, rows[i].marker) << "line " << i + 1;
    EXPECT_EQ(line.pad, rows[i].pad) << "line " << i + 1;
    EXPECT_EQ(StackBottomUp(state.stack), rows[i].stack) << "line " << i + 1;
    EXPECT_EQ(state.caseMode, rows[i].caseMode) << "line " << i + 1;
  }
}

struct Drawn {
  int64_t depth;
  BranchMarker marker;
  int64_t pad;
  bool operator==(const Drawn&) const = default;
};

// GoogleTest prints the entries of a failed comparison with this; without it they would show as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Drawn& d) {
  return os << "{" << d.depth << ", marker " << d.marker << ", pad " << d.pad << "}";
}

// One case: lines holds an entry for each text, and widest is the label column handed to
// StartLayout.
struct LayoutCase {
  const char* name;
  std::vector<std::string> texts;
  int64_t widest;
  std::vector<Drawn> lines;
};

// A non-null stackFull gets the number of pushes that found the block stack full.
std::vector<Drawn> LayOut(const std::vector<std::string>& texts, int64_t widest,
                          int64_t* stackFull = nullptr) {
  LayoutState state;
  StartLayout(state, widest);
  std::vector<Drawn> lines;
  for (const std::string& text : texts) {
    LayoutLine line = NextLayoutLine(state, text);
    lines.push_back({line.depth, line.marker, line.pad});
  }
  if (stackFull != nullptr) *stackFull = state.stack.fullPushes;
  return lines;
}

// An IF with BEGIN on the next line leaves two stack entries: the depth goes 0, 1, 2, and END;
// takes two off at once, back to 0. END without the semicolon takes off one, so the IF stays open
// for its ELSE, whose statement closes it. In the empty-line case the statement no longer comes
// directly after the IF, because the empty line has become the previous line, and so it closes
// nothing.
TEST(LayoutTest, EdgeCasesOfTheRules) {
  // A pad is widest - column + 1, but not below 0: with widest 2, the label "1:" gets 1, a line
  // without a label gets 3, and "100000:" lies past the widest column and gets 0. The record case
  // turns on the stack: the first RECORD empties it, so the second finds no TYPE entry on top and
  // opens nothing, and its END; takes the depth to -1.
  const std::vector<LayoutCase> cases = {
      {"else as the first line closes below zero",
       {"ELSE", "x := 1"},
       0,
       {{-1, MarkerBranch, 0}, {0, MarkerNone, 0}}},
      {"a depth below zero stays there until a procedure",
       {"END", "END;", "BEGIN", "x := 1;", "PROCEDURE P;", "y := 2;"},
       0,
       {{-1, MarkerClose, 0},
        {-2, MarkerClose, 0},
        {-2, MarkerOpen, 0},
        {-1, MarkerNone, 0},
        {0, MarkerNone, 0},
        {0, MarkerNone, 0}}},
      {"an empty line between an if and its statement keeps the if open",
       {"IF a THEN", "\n", "x := 1;", "y := 2;"},
       0,
       {{0, MarkerOpen, 0}, {1, MarkerNone, 0}, {1, MarkerNone, 0}, {1, MarkerNone, 0}}},
      {"the statement after an if closes it",
       {"IF a THEN", "x := 1;", "y := 2;"},
       0,
       {{0, MarkerOpen, 0}, {0, MarkerClose, 0}, {0, MarkerNone, 0}}},
      {"an if with a begin line of its own closes twice at end;",
       {"IF a THEN", "BEGIN", "x := 1;", "END;", "y := 2;"},
       0,
       {{0, MarkerOpen, 0},
        {1, MarkerOpen, 0},
        {2, MarkerNone, 0},
        {0, MarkerDoubleClose, 0},
        {0, MarkerNone, 0}}},
      {"the same block closed by end without semicolon closes once",
       {"IF a THEN", "BEGIN", "x := 1;", "END", "ELSE", "y := 2;"},
       0,
       {{0, MarkerOpen, 0},
        {1, MarkerOpen, 0},
        {2, MarkerNone, 0},
        {1, MarkerClose, 0},
        {1, MarkerBranch, 0},
        {0, MarkerClose, 0}}},
      {"a while keeps its level after a single statement",
       {"WHILE a DO", "x := 1;", "y := 2;"},
       0,
       {{0, MarkerOpen, 0}, {1, MarkerNone, 0}, {1, MarkerNone, 0}}},
      {"repeat is closed by until",
       {"REPEAT", "x := x + 1;", "UNTIL x > 3;", "y := 2;"},
       0,
       {{0, MarkerOpen, 0}, {1, MarkerNone, 0}, {0, MarkerClose, 0}, {0, MarkerNone, 0}}},
      {"an else after an end keeps its depth",
       {"BEGIN", "END", "ELSE", "x := 1;", "y := 2;"},
       0,
       {{0, MarkerOpen, 0},
        {0, MarkerClose, 0},
        {0, MarkerBranch, 0},
        {0, MarkerClose, 0},
        {0, MarkerNone, 0}}},
      {"a section line while a section is open is drawn at zero",
       {"BEGIN", "TYPE", "CONST", "c = 1;", "VAR"},
       0,
       {{0, MarkerOpen, 0},
        {1, MarkerOpen, 0},
        {0, MarkerOpen, 0},
        {1, MarkerNone, 0},
        {0, MarkerOpen, 0}}},
      {"only the first record of a type section opens a level",
       {"TYPE", "R = RECORD", "a: INTEGER;", "END;", "S = record", "b: INTEGER;", "END;"},
       0,
       {{0, MarkerOpen, 0},
        {0, MarkerOpen, 0},
        {1, MarkerNone, 0},
        {0, MarkerClose, 0},
        {0, MarkerNone, 0},
        {0, MarkerNone, 0},
        {-1, MarkerClose, 0}}},
      {"a case inside a block keeps case mode after its end, up to a section line",
       {"BEGIN", "CASE k OF", "1: x := 1;", "END;", "y := 2;", "VAR", "i: INTEGER;"},
       2,
       {{0, MarkerOpen, 0},
        {1, MarkerOpen, 0},
        {3, MarkerNone, 1},
        {2, MarkerClose, 3},
        {2, MarkerNone, 3},
        {2, MarkerOpen, 3},
        {3, MarkerNone, 0}}},
      {"labels right of the widest column and assignments in a case",
       {"CASE k OF", "100000: x := 1;", "x := 2;", "1: y := 3;", "END;"},
       2,
       {{0, MarkerOpen, 0},
        {2, MarkerNone, 0},
        {2, MarkerNone, 3},
        {2, MarkerNone, 1},
        {1, MarkerClose, 3}}},
      {"a plain label after a closing line adds one more level",
       {"CASE k OF", "1: BEGIN", "END;", "2: x := 1;", "END;"},
       2,
       {{0, MarkerOpen, 0},
        {1, MarkerOpen, 1},
        {1, MarkerClose, 3},
        {2, MarkerNone, 1},
        {1, MarkerClose, 3}}},
      {"the statement of an if with begin right inside a case closes a level",
       {"CASE k OF", "IF a THEN BEGIN", "x := 1;", "END;"},
       2,
       {{0, MarkerOpen, 0}, {1, MarkerOpen, 3}, {1, MarkerClose, 3}, {0, MarkerClose, 3}}},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(LayOut(c.texts, c.widest), c.lines) << c.name;
  }
}

TEST(LayoutTest, DepthIsNotBoundTo16Bits) {
  // END lines on an empty stack only lower the depth; far more of them than a
  // 16-bit depth could count.
  std::vector<std::string> texts(40000, "END");
  texts.push_back("x := 1;");
  std::vector<Drawn> lines = LayOut(texts, 0);
  // The last END is at index 39999, and each END lowers the depth by one, past the -32768 where a
  // 16-bit value ends. The statement after it has no pending increment to add and stays at the
  // same depth.
  EXPECT_EQ(lines[39999].depth, -40000);
  EXPECT_EQ(lines[40000].depth, -40000);
}

TEST(LayoutTest, NestingBeyondTheStackGoesOnDrawingAndSaysSo) {
  // The stack holds 50 entries, so BEGINs 51 to 60 are the ones that don't fit.
  std::vector<std::string> texts(60, "BEGIN");
  texts.push_back("x := 1;");
  int64_t said = 0;
  std::vector<Drawn> lines = LayOut(texts, 0, &said);
  // Ten pushes onto the full stack: ten "private stack full" messages.
  EXPECT_EQ(said, 10);
  // A push that doesn't fit still sets the pending increment, so entry i has depth i even after
  // the stack has stopped growing.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(lines[i], (Drawn{i, MarkerOpen, 0}));
  // The sixtieth BEGIN's increment lands on this line.
  EXPECT_EQ(lines[60], (Drawn{60, MarkerNone, 0}));
}

}  // namespace
