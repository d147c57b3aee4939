/*
 * Runs the whole read phase over sources held in memory and checks what it leaves behind: the
 * stored lines, the widest label column and the blocks still open on the CASE follower's stack.
 * Each test goes through RunOn, which makes a new input and store for every source and copies the
 * results out. One table of reshapings is run three ways: with normal input blocks, with tiny
 * ones, and with the edge of the first batch moved through each case. The last tests turn to size
 * and to random sources, where just the non-blank bytes are compared.
 */
#include "intake/read_phase.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "format/graphics_format.h"
#include "format/graphics_format_testutil.h"
#include "intake/read_ahead.h"
#include "intake/read_phase_testutil.h"
#include "intake/source_reader.h"
#include "keywords/block_stack.h"

namespace {

using Lines = std::vector<std::string>;

struct Outcome {
  Lines lines;
  // Column of the furthest colon counted while a CASE was followed, from 1; it stays 0 when no
  // CASE was met.
  int64_t widestLabelColumn;
  // Above 0 when the source ends before each block pushed since the CASE has been closed.
  int blocksLeft;  // on the CASE follower's stack
};

Outcome RunOn(const std::string& source, bool graphicsInput = false,
              size_t blockSize = kTextInputBlockSize) {
  TextInput input;
  OpenMemoryInput(input, source);
  input.blockSize = blockSize;
  LineStore store;
  CreateLineStore(store);
  BlockStack caseStack;
  RunReadPhase(input, graphicsInput, store, nullptr, &caseStack);
  Outcome outcome{{}, store.widestLabelColumn, BlockStackCount(caseStack)};
  // The lines are copied out before ReleaseLineStore, as the outcome has to outlast the store they
  // lie in.
  for (size_t i = 0; i < StoredLineCount(store); ++i)
    outcome.lines.emplace_back(StoredLine(store, i));
  ReleaseLineStore(store);
  return outcome;
}

struct PhaseCase {
  const char* name;
  std::string source;
  // What the store must hold, in order and byte for byte: a blank left at the end of a cut line,
  // as in "IF a THEN ", is part of the expected text.
  Lines stored;
};

// Small differences decide these cases, so the letters in them cannot be swapped freely: "IF a >
// b" is joined with the THEN BEGIN below it, while "IF a > c" is cut after its IF. An empty source
// line is stored as "\n", but a line of nothing but blanks leaves no line at all. Sources with a
// NUL in them give their length, as the text would otherwise end at the NUL: 18 bytes for the two
// lines of NulInsideLines, 11 for its "IF a\0 THEN ".
const PhaseCase kPhaseCases[] = {
    // Single lines and pairs whose reshaping is fixed by the matchers.
    {"CutAtLastEndPosition",
     "IF a > b THEN x := 1 ELSE y := 2;\n",
     {"IF a > b THEN x := 1 ELSE ", "y := 2;"}},
    {"JoinedWithThenBegin", "IF a > b\nTHEN BEGIN\n", {"IF a > b THEN BEGIN"}},
    {"CutAfterIfWhenLineEndsOtherwise", "IF a > c\nTHEN BEGIN\n", {"IF ", "a > c", "THEN BEGIN"}},
    {"WhileLineUntouched", "WHILE x DO BEGIN\n", {"WHILE x DO BEGIN"}},
    {"ElseBegin", "ELSE BEGIN\n", {"ELSE", "BEGIN"}},
    {"ElseIfCutTwice", "ELSE IF a THEN b := 1;\n", {"ELSE", "IF a THEN ", "b := 1;"}},
    {"JoinedWithBegin", "IF a THEN\nBEGIN\n", {"IF a THEN BEGIN"}},
    {"NotJoinedWithStatement", "IF a THEN\nx := 1\n", {"IF a THEN", "x := 1"}},
    {"TailKeepsExtraSpace", "IF a THEN  x := 1\n", {"IF a THEN ", " x := 1"}},
    {"BStartsBeginAttempt", "IF a THEN b\n", {"IF a THEN b"}},
    {"CIsCut", "IF a THEN c\n", {"IF a THEN ", "c"}},
    {"TrailingSpacesOfIfLineGo", "IF a THEN BEGIN   \n", {"IF a THEN BEGIN"}},
    {"OrLineNotJoined", "IF x OR\ny THEN\n", {"IF x OR", "y THEN"}},

    // Edge cases.
    {"EmptySource", "", {}},
    {"OnlyBlankLines", "   \n  \f\f\n\f\n", {}},
    {"OnlyEmptyLines", "\n\n\n", {"\n", "\n", "\n"}},
    {"ElseAlone", "ELSE\n", {"ELSE"}},
    {"ElseStatement", "ELSE x := 1;\n", {"ELSE", "x := 1;"}},
    {"ElseExtraSpacesSkipped", "ELSE    x := 1;\n", {"ELSE", "x := 1;"}},
    {"ElseOnlyTrailingBlanks", "ELSE  \nx;\n", {"ELSE", "x;"}},
    {"JoinGoesOn", "IF ab\nTHEN xb\nTHEN yb\nx := 1;\n", {"IF ab THEN xb THEN yb", "x := 1;"}},
    {"JoinedThenThenCut", "IF a THEN\nTHEN\n", {"IF a THEN ", "THEN"}},
    {"ReadAheadLineStoredUnchanged",
     "IF a THEN\nIF b THEN c := 1 ELSE c := 2;\n",
     {"IF a THEN", "IF b THEN c := 1 ELSE c := 2;"}},
    {"ReadAheadElseNotCut", "IF a THEN\nELSE x\n", {"IF a THEN", "ELSE x"}},
    {"ReadAheadIfReadsNothing", "IF a THEN\nIF b THEN\nx;\n", {"IF a THEN", "IF b THEN", "x;"}},
    {"TailNotCutAgain", "IF a THEN BEGIN IF c THEN d;\n", {"IF a THEN BEGIN ", "IF c THEN d;"}},
    {"LowerCaseKeywords", "if a then\nbegin\nelse x\n", {"if a then begin", "else", "x"}},
    {"IdentifierBeginningWithIf", "IFFY := 1;   \nBEGIN\n", {"IFFY := 1; BEGIN"}},
    {"OtherLinesKeepTrailingSpaces", "x := 1;   \n", {"x := 1;   "}},
    {"CarriageReturnLineFeeds", "IF a THEN\r\nBEGIN\r\n\r\n", {"IF a THEN BEGIN", "\n"}},
    {"NulInsideLines",
     std::string("x\0y;\nIF a\0 THEN z\n", 18),
     {std::string("x\0y;", 4), std::string("IF a\0 THEN ", 11), "z"}},

    // Nothing set apart from an IF line is lost.
    {"CommentWrittenBack", "IF a THEN BEGIN  { why }\n", {"IF a THEN BEGIN  { why }"}},
    {"CommentFollowsCutTail", "IF a THEN x := 1; { set }\n", {"IF a THEN ", "x := 1; { set }"}},
    {"CodeAfterInnerComment", "IF a { c } THEN BEGIN\n", {"IF ", "a { c } THEN BEGIN"}},
    {"SlashCommentBlocksJoin", "IF a THEN // why\nBEGIN\n", {"IF a THEN // why", "BEGIN"}},
    {"ParenStarCommentBlocksJoin",
     "IF a THEN (* why *)\nBEGIN\n",
     {"IF a THEN (* why *)", "BEGIN"}},
    {"CommentOnJoinedLine", "IF ab\nTHEN BEGIN { c }\n", {"IF ab THEN BEGIN { c }"}},
    {"SlashesInStringAreNoComment", "IF s = '//' THEN x := 1;\n", {"IF s = '//' THEN ", "x := 1;"}},
    {"SlashCommentAfterString", "IF s = 'a' THEN // c\nBEGIN\n", {"IF s = 'a' THEN // c", "BEGIN"}},
    {"BraceInStringStillStartsComment",
     "IF s = '{' THEN x := 1;\n",
     {"IF ", "s = '{' THEN x := 1;"}},

    // No cut falls inside a string literal.
    {"ElseInsideString", "IF x THEN WRITELN('or else ');\n", {"IF x THEN WRITELN('or else ');"}},
    {"ThenInsideString", "IF s = 'then x' THEN\n", {"IF s = 'then x' THEN"}},
    {"OpenStringNotJoined", "IF s = 'b\nTHEN x\n", {"IF s = 'b", "THEN x"}},
    {"StringBeforeCutIsFine", "IF s = 'a' THEN x := 1;\n", {"IF s = 'a' THEN ", "x := 1;"}},

    // The ELSE cut needs a blank after ELSE.
    {"ElseSemicolon", "ELSE;\n", {"ELSE;"}},
    {"ElseWhere", "ELSEWHERE := 1;\n", {"ELSEWHERE := 1;"}},
    {"ElseComment", "ELSE{ c }\n", {"ELSE{ c }"}},
    {"ElseTab", "ELSE\tx := 1;\n", {"ELSE", "x := 1;"}},
    {"ElseMixedBlanks", "ELSE \t BEGIN\n", {"ELSE", "BEGIN"}},

    // The last line counts without its line feed.
    {"LastLineKept", "x := 1;\nEND.", {"x := 1;", "END."}},
    {"LastElseTailKept", "ELSE y := 2;", {"ELSE", "y := 2;"}},
    {"LastIfLineCut", "IF a THEN x := 1", {"IF a THEN ", "x := 1"}},
    {"LastLineJoined", "IF a THEN\nBEGIN", {"IF a THEN BEGIN"}},
    {"LastLineReadAhead", "IF a THEN\nx", {"IF a THEN", "x"}},
    {"CtrlZEndsLastLine", "END.\x1a junk\n", {"END."}},
};

// With blocks of three bytes, keywords, strings and the pair of carriage return and line feed are
// split between reads, and no cut or join may change because of it.
TEST(RunReadPhaseTest, StoresLinesAsReshaped) {
  for (const PhaseCase& c : kPhaseCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunOn(c.source).lines, c.stored);
    // Tiny blocks give the same lines.
    EXPECT_EQ(RunOn(c.source, false, 3).lines, c.stored);
  }
}

TEST(RunReadPhaseTest, ShapesAlikeWhereverTheFirstBatchEnds) {
  // Each case behind plain lines that make the first read-ahead batch end
  // after each line of the case in turn: the case comes out as it does
  // alone, also where the edge cuts through the lines an IF line takes. The
  // cases that end the input are left out.
  for (const PhaseCase& c : kPhaseCases) {
    // The test for an empty source comes first because back() needs at least one character. A last
    // line without a line feed would come together with kInputEnded, and the loop below would
    // leave before it had counted that line.
    if (c.source.empty() || c.source.back() != '\n' || c.source.find('\x1a') != std::string::npos)
      continue;
    SCOPED_TRACE(c.name);
    TextInput input;
    OpenMemoryInput(input, c.source);
    std::string text;
    // Bytes of the case's text up to and including the line just read, without the line feeds that
    // end lines of text. An empty line counts as one byte, its text being "\n".
    size_t textBefore = 0;
    // Each pass puts the batch edge after one more line of the case. For "IF a THEN" followed by
    // BEGIN, the first pass has textBefore 9 and padding 8183: one line of three bytes and 4090 of
    // two fill it, so the IF line brings the batch to 8192 bytes and BEGIN is left for the next
    // batch. The two must still be stored as one line.
    while (ReadSourceLine(input, text, false) != kInputEnded) {
      textBefore += text.size();
      // A line of blanks has no text, and no batch ends on it.
      if (text.empty()) continue;
      // Plain lines of two bytes' text, the first one longer to make up the
      // bytes the edge wants.
      const size_t padding = kFirstBatchBytes - textBefore;
      // Cases in the table have to stay far shorter than kFirstBatchBytes, so that plain lines
      // come before them.
      ASSERT_GT(padding, 100u);
      // Two bytes for an even padding and three for an odd one, giving "x;" or "xy;". What remains
      // is then even, and the two-byte lines fill it exactly.
      std::string first(padding % 2 + 2, 'y');
      first.front() = 'x';
      first.back() = ';';
      std::string source = first + "\n";
      Lines stored{first};
      for (size_t bytes = first.size(); bytes < padding; bytes += 2) {
        source += "x;\n";
        stored.push_back("x;");
      }
      // The plain lines are stored unchanged, so the case's own expected lines simply follow them.
      stored.insert(stored.end(), c.stored.begin(), c.stored.end());
      SCOPED_TRACE(textBefore);
      EXPECT_EQ(RunOn(source + c.source).lines, stored);
    }
  }
}

// One source that goes through cuts, joins, a comment written back and a CASE with labels. The
// widest column is 7 because the colon of "10, 11:" is its seventh character. No block is left:
// CASE and the BEGIN after that label push one each, and the two END; lines that follow pop them.
TEST(RunReadPhaseTest, WorkedExample) {
  const std::string source = kWorkedSource;
  const Lines stored = {
      "PROGRAM Demo;",
      "BEGIN",
      "IF n > 0 THEN BEGIN  { positive }",
      "n := 1;",
      "END",
      "ELSE",
      "n := 2;",
      "\n",
      "IF ",
      "n > 9",
      "THEN n := 0;",
      "IF ok THEN BEGIN",
      "n := 3",
      "END",
      "ELSE",
      "BEGIN",
      "IF n = 1 THEN ",
      "m := 0;",
      "END;",
      "WHILE n < 5 DO BEGIN",
      "n := n + 1;",
      "END;",
      "IF a THEN",
      "IF b THEN c := 1 ELSE c := 2;",
      "CASE n OF",
      "1: m := 1;",
      "10, 11: BEGIN",
      "m := 2;",
      "END;",
      "END;",
      "END.",
  };
  Outcome outcome = RunOn(source);
  EXPECT_EQ(outcome.lines, stored);
  EXPECT_EQ(outcome.widestLabelColumn, 7);
  EXPECT_EQ(outcome.blocksLeft, 0);
}

struct LabelCase {
  const char* name;
  std::string source;
  // Counted as in Outcome: "100:" gives 4. A colon inside a string counts too, so WRITELN('Sum: ',
  // s) gives 13.
  int64_t widestLabelColumn;
  int blocksLeft;
};

// The two numbers follow from the pushes and pops. In IfInsideCaseLengthensTracking, CASE and IF
// make two blocks and the first END; leaves one, so the colon of 'Total: ' at column 15 still
// counts; the second END; empties the stack, and the colon at 27 in the last line is ignored. In
// UnclosedCaseLeavesEntries nothing pops, so CASE and the label's BEGIN both remain.
const LabelCase kLabelCases[] = {
    {"NoCase", "x: INTEGER;\n", 0, 0},
    {"EveryColonSpaceCounts", "CASE x OF\nWRITELN('Sum: ', s);\nEND;\n", 13, 0},
    {"TrackingEndsWithTheCase", "CASE x OF\n1: y;\nEND;\nWRITELN('Much longer: ', s);\n", 2, 0},
    // The IF inside the CASE is popped only by a later END;, so the line
    // after the CASE's own END; still counts.
    {"IfInsideCaseLengthensTracking",
     "CASE x OF\nIF a THEN b := 1;\nEND;\nWRITELN('Total: ', t);\nEND;\n"
     "WRITELN('Much longer label: ', t);\n",
     15, 0},
    {"UnclosedCaseLeavesEntries", "CASE x OF\n1: BEGIN\n", 2, 2},
    {"LowerCaseCase", "case x of\n100: begin\nend;\nend;\n", 4, 0},
    // A label line too long for its facts to be found ahead still counts,
    // and its BEGIN still opens a block.
    {"VeryLongLabelLine", "CASE x OF\n123: BEGIN WRITELN('" + std::string(100000, 'y') + "');\n", 4,
     2},
    {"VeryLongLineOutsideCase", "y: " + std::string(100000, 'y') + "\n", 0, 0},
};

// Tracking begins with a CASE line and stops when the stack is empty again, so each case checks
// the column and the stack together: a wrong push or pop would also change which lines are
// counted.
TEST(RunReadPhaseTest, WidestLabelColumnWhileCaseTracking) {
  for (const LabelCase& c : kLabelCases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunOn(c.source);
    EXPECT_EQ(outcome.widestLabelColumn, c.widestLabelColumn);
    EXPECT_EQ(outcome.blocksLeft, c.blocksLeft);
  }
}

// The line "   3:" has nothing behind its number and leaves no stored line, while the ELSE line
// after it is still cut in two once its prefix is gone.
TEST(RunReadPhaseTest, GraphicsInputOnEveryRead) {
  // The continuation line is read with the prefix stripped too, or it could
  // not be joined.
  const std::string source = GraphicsLine(1, 1, MarkerNone, "IF a THEN") + "\n" +
                             GraphicsLine(2, 1, MarkerNone, "BEGIN") + "\n   3:\n" +
                             GraphicsLine(10, 0, MarkerOpen, "ELSE x") + "\n";
  EXPECT_EQ(RunOn(source, true).lines, (Lines{"IF a THEN BEGIN", "ELSE", "x"}));
}

// Three sources, each large in its own way: one joined line, single lines longer than an input
// block, and a great number of lines.
TEST(RunReadPhaseTest, NoLimitOnLengthsOrCounts) {
  // A joined line far beyond any old buffer, with a long comment behind it.
  std::string source = "IF ab";
  std::string joined = "IF ab";
  // Every continuation ends in b, which keeps the join going as in the JoinGoesOn case. The lines
  // read come to 5 + 2000 * 6 = 12005 bytes before the last one, more than kFirstBatchBytes, so a
  // batch edge also falls inside the join.
  for (int i = 0; i < 2000; ++i) {
    source += "\nTHEN b";
    joined += " THEN b";
  }
  std::string comment = " { " + std::string(5000, 'c') + " }";
  source += "\nTHEN BEGIN" + comment + "\n";
  joined += " THEN BEGIN" + comment;
  EXPECT_EQ(RunOn(source).lines, Lines{joined});

  // Each copy reaches over at least three input blocks, and the second one has no line feed, so it
  // arrives with the end of input.
  std::string longLine(2 * kTextInputBlockSize + 3, 'x');
  EXPECT_EQ(RunOn(longLine + "\n" + longLine).lines, (Lines{longLine, longLine}));

  std::string many;
  Lines manyStored;
  // Each source line is cut into two stored ones, 200000 in all. The number in the statement makes
  // each tail different, so a line lost, doubled or out of order shows up in the comparison.
  for (int i = 0; i < 100000; ++i) {
    std::string statement = std::to_string(i);
    statement.insert(0, 1, 'x');
    many += "ELSE " + statement + "\n";
    manyStored.push_back("ELSE");
    manyStored.push_back(statement);
  }
  EXPECT_EQ(RunOn(many).lines, manyStored);
}

// Only blanks and line ends may move or go: every other byte of the source
// comes out of the store in its order, whatever is cut, joined or written
// back.
std::string NonBlankBytes(std::string_view text) {
  std::string bytes;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\f' && c != '\r' && c != '\n') bytes.push_back(c);
  return bytes;
}

// The tokens are chosen to make and break keywords, strings and comments at random places, with
// NUL and the graphics bar among them as ordinary bytes. Ctrl-Z is not in the list, because it
// would end the input and the rest of the source would rightly be absent from the store.
TEST(RunReadPhaseTest, LosesNoTextOfRandomSources) {
  const std::string_view tokens[] = {"IF",
                                     "if",
                                     "THEN",
                                     "then",
                                     "ELSE",
                                     "ELSEWHERE",
                                     "BEGIN",
                                     "END;",
                                     "END",
                                     "CASE",
                                     "OF",
                                     "REPEAT",
                                     "UNTIL",
                                     "x",
                                     "ab",
                                     "b",
                                     "1:",
                                     ": ",
                                     "'",
                                     "'s'",
                                     "{",
                                     "}",
                                     "(*",
                                     "*)",
                                     "//",
                                     "(",
                                     "/",
                                     " ",
                                     "  ",
                                     "\t",
                                     "\f",
                                     "\r",
                                     ";",
                                     " DO ",
                                     " OR ",
                                     "OR",
                                     "7",
                                     std::string_view("\0", 1),
                                     std::string_view(&kGraphicsBar, 1)};
  // A fixed seed makes every run try the same sources. The generator's output is set by the C++
  // standard, and taking remainders avoids the library's distributions, whose results may differ
  // between implementations.
  std::mt19937 random(20240601);
  for (int round = 0; round < 200; ++round) {
    std::string source;
    int lines = static_cast<int>(random() % 40);
    for (int line = 0; line < lines; ++line) {
      int count = static_cast<int>(random() % 9);
      for (int t = 0; t < count; ++t) source += tokens[random() % std::size(tokens)];
      // Every line but the last gets its line feed, and the last gets one about half the time, so
      // both ways of ending the input are tried.
      if (line + 1 < lines || random() % 2 == 0) source += '\n';
    }
    SCOPED_TRACE(testing::PrintToString(source));
    std::string stored;
    for (const std::string& line : RunOn(source).lines) {
      // Even an empty source line is stored with a "\n" in it, so a stored line without any text
      // is a failure.
      ASSERT_FALSE(line.empty());
      stored += line;
    }
    // Blanks are taken out of both sides, since a join puts a space where a line feed was and a
    // cut may drop blanks.
    ASSERT_EQ(NonBlankBytes(stored), NonBlankBytes(source));
  }
}

}  // namespace
