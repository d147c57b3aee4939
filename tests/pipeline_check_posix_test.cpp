/*
 * Tests the checks by which the engine's runs are judged: the blank, Ctrl-Z, comparison and
 * read-back helpers on short literals, then the file checks on a real run. A run of the demo
 * source must pass as it stands. Its two files are then damaged one way at a time and put back
 * into the same run, whose store stays untouched and is what the checks compare against. Last,
 * awkward sources go through the whole pipeline.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "format/graphics_format.h"
#include "format/graphics_format_testutil.h"
#include "tests/pipeline_check.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A string rather than a char, so that + with a literal joins text instead of moving a pointer.
const std::string kBar(1, kGraphicsBar);

// The tampering test leans on this text: it looks up "Demo;", "BEGIN" and "END.", and needs a
// first line that does not lead with BEGIN.
const std::string kDemo =
    "PROGRAM Demo;\n"
    "BEGIN\n"
    "  IF n > 0 THEN BEGIN  { positive }\n"
    "    n := 1;\n"
    "  END\n"
    "  ELSE n := 2;\n"
    "\n"
    "  CASE n OF\n"
    "    1: m := 1;\n"
    "    10, 11: BEGIN\n"
    "      m := 2;\n"
    "    END;\n"
    "  END;\n"
    "END.\n";

TEST(PipelineCheck, BlanksAndTheCtrlZTail) {
  EXPECT_EQ(NonBlankBytes(" a\tb\f\r\nc "), "abc");
  // The length is passed because a plain literal would end at the NUL, which counts as a non-blank
  // byte.
  EXPECT_EQ(NonBlankBytes(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(NonBlankBytes(kBar + " x"), kBar + "x");
  // The literal is split since c and d are hex digits and would be read into the \x1A escape. The
  // cut falls at the first Ctrl-Z, not the last.
  EXPECT_EQ(CutAtCtrlZ("ab\x1A"
                       "cd\x1A"),
            "ab");
  EXPECT_EQ(CutAtCtrlZ("abc"), "abc");
}

// Only blanks and drawings at the front go: the \xC4 after y stays, and so do a leading tab and a
// number with its colon.
TEST(PipelineCheck, ExpectedReadBackDropsOnlyWhatTheReaderCannotTell) {
  struct Case {
    std::string stored, expected;
  } cases[] = {
      {"\n", ""},
      {"BEGIN", "BEGIN"},
      {"  x := 1;", "x := 1;"},
      {kBar + "x", "x"},
      // The golden line: the bar, the open marker and the double close.
      {"\xB3 \xDA\xC4 \xC0\xC4\xC4\xC4\xC1\xC4\xC4y \xC4", "y \xC4"},
      {GraphicsDrawing(1, MarkerBranch, 0, kUtf8Drawing) + "y", "y"},
      {"\x80 \xC4y", "\x80 \xC4y"},
      {"\xC4\xC4\xC4\xC2", "\xC4\xC4\xC4\xC2"},
      {std::string(MarkerDrawing(MarkerText(MarkerClose))) + "\xC4x", "\xC4x"},
      {"\tBEGIN", "\tBEGIN"},
      {"100: x", "100: x"},
      {"a  b  ", "a  b  "},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpectedReadBack(c.stored), c.expected) << c.stored;
}

TEST(PipelineCheck, CompareNonBlankNamesTheSourceLineOfALoss) {
  EXPECT_THAT(CompareNonBlank("a b\n c\n", "ab c\n\n", "stripped"), IsEmpty());
  std::string failure = CompareNonBlank("a\nb;\nc\n", "a\nb\nc\n", "stripped");
  EXPECT_THAT(failure, HasSubstr("stripped"));
  EXPECT_THAT(failure, HasSubstr("near line 2"));
  EXPECT_THAT(CompareNonBlank("ab", "abX", "x"), HasSubstr("found"));
}

TEST(PipelineCheck, AFaithfulRunPassesEveryCheck) {
  PipelineRun run;
  RunPipeline(kDemo, false, run);
  // Keeps the checks below from passing on a store with next to nothing in it.
  ASSERT_GT(StoredLineCount(run.store), 10u);
  EXPECT_THAT(CheckFileShapes(run), IsEmpty());
  std::string readBack;
  EXPECT_THAT(CheckReadBack(run, readBack), IsEmpty());
  EXPECT_THAT(CompareNonBlank(readBack, run.stripped, "read-back"), IsEmpty());
  EXPECT_THAT(CheckWholePipeline(kDemo), IsEmpty());
}

// Each tampering is a fault a writer or the reader could make; the checks
// must see every one of them.
TEST(PipelineCheck, TamperedFilesAreCaught) {
  PipelineRun run;
  RunPipeline(kDemo, false, run);
  const std::string graphics = run.graphics;
  const std::string expanded = run.expanded;

  struct Case {
    const char* name;
    std::string graphics, expanded;
    bool shapesFail, readBackFails;
  };
  std::string lostByte = graphics;
  lostByte.erase(lostByte.find("Demo;") + 4, 1);
  // The reader skips the number without comparing it to the line's position, so only the shape
  // check fails.
  std::string badNumber = graphics;
  badNumber[3] = '7';
  std::string badPad = graphics;
  badPad[0] = '0';
  size_t begin = graphics.find("BEGIN");
  ASSERT_NE(begin, std::string::npos);
  // The bar now touches the text with no blank between. The reader drops it as graphics, so the
  // read-back still matches.
  std::string strayByte = graphics.substr(0, begin) + kBar + graphics.substr(begin);
  // The search starts before the final line feed and keeps the one it finds, so the file still
  // ends properly and fails by its line count.
  std::string lostLine = graphics.substr(0, graphics.rfind('\n', graphics.size() - 2) + 1);
  // Read-back looks at the graphics file alone, so damage to the expanded file shows in the shapes
  // only.
  std::string lostIndent = expanded;
  lostIndent.erase(0, 1);
  std::string changedText = expanded;
  changedText.replace(changedText.find("END."), 4, "END;");
  Case cases[] = {
      {"text byte lost", lostByte, expanded, true, true},
      {"wrong line number", badNumber, expanded, true, false},
      {"number padded with a digit before a blank", badPad, expanded, true, true},
      {"byte between prefix and text", strayByte, expanded, true, false},
      {"last line missing", lostLine, expanded, true, true},
      {"expanded line without its blank", graphics, lostIndent, true, false},
      {"expanded text changed", graphics, changedText, true, false},
  };
  for (const Case& c : cases) {
    run.graphics = c.graphics;
    run.expanded = c.expanded;
    EXPECT_EQ(!CheckFileShapes(run).empty(), c.shapesFail) << c.name;
    std::string readBack;
    EXPECT_EQ(!CheckReadBack(run, readBack).empty(), c.readBackFails) << c.name;
  }
  {
    // A kept lead keyword code that is not the text's own.
    run.graphics = graphics;
    run.expanded = expanded;
    // With both files restored and passing, a failure after the next line can come only from the
    // changed code.
    ASSERT_THAT(CheckFileShapes(run), IsEmpty());
    run.store.leadCodes[0] = kBeginCode;
    EXPECT_THAT(CheckFileShapes(run), Not(IsEmpty()));
  }
}

// Small sources that reach the engine's harder corners: every one must keep
// its characters through all three files and through a second run.
TEST(PipelineCheck, HardCornersKeepEveryCharacter) {
  // The explicit 18 keeps the NULs inside that source; the text after \x1A is not expected in the
  // files.
  const std::string sources[] = {
      "",
      "\n\n\n",
      "   \n\f\f\n  \f\n",
      "IF a THEN x := 1",
      "ELSE; ELSEWHERE := 1;\nELSE\tx;\nELSE  y;",
      "IF x THEN WRITELN('or else ');\n",
      "IF a THEN // note\nBEGIN\n  b;\nEND;\n",
      "IF a (* x *) THEN BEGIN c; END;\n",
      "IF ab\nTHEN xb\nTHEN yb\nx := 1;\n",
      std::string("IF a\0b THEN \0c;\n\0\n", 18),
      "PROGRAM P;\r\nBEGIN\r\n  x;\r\nEND.\r\n\x1Atail IF ELSE",
      GraphicsDrawing(1, MarkerOpen) + "IF a THEN b;\n   1:" + kBar + " x\n",
      "  \f \xA0x\n\xA0IF a THEN b;\n",
      "CASE n OF\n 1: BEGIN\n IF a THEN\n END;\nEND;\n",
  };
  for (const std::string& source : sources)
    EXPECT_THAT(CheckWholePipeline(source), IsEmpty()) << Printable(source);
}

}  // namespace
