/*
 * Checks the expanded file's bytes at three levels: single lines with a hand-made layout, whole
 * stores composed in memory, and files written to disk. The disk cases compare a file with golden
 * bytes or with the text composed in memory. One case rebuilds the expanded text from the graphics
 * text, so a layout change that reached one writer and not the other would show. The tests share
 * constant data alone, so their order does not matter.
 */
#include "writers/expanded_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "format/graphics_format_testutil.h"
#include "intake/engine_failure.h"
#include "platform/console_output.h"
#include "tests/writer_testutil.h"
#include "writers/expanded_file_testutil.h"
#include "writers/graphics_file_testutil.h"

namespace {

// The label row "1:" starts with 21 blanks: four levels give 16, the pad 4, the separator 1. The
// row "2, 3:" has a pad of 1 and so 18 blanks, which brings the two colons into the same column.
const char* const kDemoExpanded[] = {
    " PROGRAM Demo;",
    " VAR",
    "     i, n : INTEGER;",
    " BEGIN",
    "     n := 0;",
    "     FOR i := 1 TO 3 DO",
    "     BEGIN",
    "         IF i > 1 THEN BEGIN",
    "             n := n + i;",
    "             WRITELN(n);",
    "         END",
    "         ELSE",
    "         n := 1;",
    "         CASE i OF",
    "                     1: n := n * 2;",
    "                  2, 3: BEGIN",
    "                           n := n - 1;",
    "                       END;",
    "                   END;",
    "               END;",
    "     END.",
};

std::string DemoExpandedBytes() {
  std::string bytes;
  for (const char* line : kDemoExpanded) bytes += std::string(line) + "\n";
  return bytes;
}

TEST(ExpandedFileTest, WorkedProgramGivesTheExactBytes) {
  TestStore demo(DemoTexts(), kDemoWidest);
  std::string out;
  AppendExpandedText(out, demo.store);
  EXPECT_EQ(out, DemoExpandedBytes());
}

struct LineCase {
  LayoutLine layout;
  std::string text;
  std::string bytes;
};

TEST(ExpandedFileTest, ComposesIndentPadSeparatorAndText) {
  // The blanks are four a drawn level, a positive pad and one more: depth -2 with pad 2 gives 0 +
  // 2 + 1 = 3, INT64_MAX with pad 3 gives 200 + 3 + 1 = 204.
  const std::vector<LineCase> cases = {
      {{0, MarkerNone, 0}, "x", " x\n"},
      {{3, MarkerNone, 0}, "x", "             x\n"},
      // Markers are never written; depth below zero indents nothing.
      {{1, MarkerDoubleClose, 0}, "END;", "     END;\n"},
      {{-2, MarkerClose, 2}, "y;", "   y;\n"},
      {{0, MarkerNone, -1}, "z", " z\n"},
      {{1, MarkerNone, 1}, "\n", "      \n"},
      {{0, MarkerNone, 0}, std::string("a\0b", 3), std::string(" a\0b\n", 5)},
      // At most fifty levels are drawn.
      {{50, MarkerNone, 0}, "x", std::string(201, ' ') + "x\n"},
      {{51, MarkerNone, 0}, "x", std::string(201, ' ') + "x\n"},
      {{INT64_MAX, MarkerNone, 3}, "x", std::string(204, ' ') + "x\n"},
  };
  for (const LineCase& c : cases) {
    std::string out = "kept";
    // What out already holds must survive in front of the new line. Line number 2 keeps the byte
    // order mark branch out of these cases.
    AppendExpandedLine(out, 2, c.layout, c.text);
    EXPECT_EQ(out, "kept" + c.bytes) << "text: '" << c.text << "'";
  }
}

TEST(ExpandedFileTest, DeepLongAndPaddedLinesAreWrittenWhole) {
  std::string text(100000, 'q');
  std::string out;
  AppendExpandedLine(out, 2, {45, MarkerOpen, 200}, text);
  EXPECT_EQ(out, std::string(45 * 4 + 200 + 1, ' ') + text + "\n");
}

// A drift that never closes indents no line by more than fifty levels.
TEST(ExpandedFileTest, ADeepDriftStaysWithinTwoHundredColumnsOfIndent) {
  const std::string text = "BEGIN x := 1; END;";
  TestStore drift(std::vector<std::string>(2000, text));
  std::string expanded;
  AppendExpandedText(expanded, drift.store);
  std::string expected;
  // The pass counts the BEGIN that starts a row but not the END further along it, so row n,
  // counted from 0, stands at depth n; from row 50 on the indent stays at 201 blanks.
  for (int depth = 0; depth < 2000; ++depth)
    expected += std::string(1 + 4 * std::min(depth, 50), ' ') + text + "\n";
  EXPECT_EQ(expanded, expected);
}

TEST(ExpandedFileTest, SameLayoutAsTheGraphicsFile) {
  // The expanded file is the graphics file without number, colon, bars and
  // marker: both passes must start from the same state, whatever came before.
  std::vector<std::string> texts = DemoTexts();
  texts.insert(texts.end(), {"TYPE", "R = RECORD", "a: INTEGER;", "END;", "BEGIN", "IF a THEN",
                             "BEGIN", "\n", "END;", "ELSE", "x := 1;", "END."});
  TestStore store(texts, kDemoWidest);
  std::string graphics;
  AppendGraphicsText(graphics, store.store);
  std::string expanded;
  AppendExpandedText(expanded, store.store);

  std::string fromGraphics;
  size_t at = 0;
  while (at < graphics.size()) {
    // The number holds no colon, so the first one found ends it, whatever colons the text has.
    size_t colon = graphics.find(':', at);
    size_t pos = colon + 1;
    std::string indent;
    const std::string level = GraphicsBars(1);
    while (graphics.compare(pos, level.size(), level) == 0) {
      indent += std::string(kExpandedLevelWidth, ' ');
      pos += level.size();
    }
    // At most one marker follows the bars. None is the start of another, so the order tried here
    // makes no difference.
    for (BranchMarker m : {MarkerOpen, MarkerClose, MarkerBranch, MarkerDoubleClose}) {
      std::string_view marker = MarkerText(m);
      if (graphics.compare(pos, marker.size(), marker) == 0) {
        pos += marker.size();
        break;
      }
    }
    size_t end = graphics.find('\n', pos);
    fromGraphics += indent + graphics.substr(pos, end + 1 - pos);
    at = end + 1;
  }
  EXPECT_EQ(expanded, fromGraphics);
}

TEST(ExpandedFileTest, WritesTheFileInPlaceOfAnOldOne) {
  TempDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  std::string name = dir.File("DEMO.EXP");
  {
    // Longer than the new file, so a tail left over from it would show.
    std::ofstream old(name);
    old << "old contents that must go, and more of them than the new file holds\n"
        << std::string(2000, 'o') << "\n";
  }
  TestStore demo(DemoTexts(), kDemoWidest);
  WriteExpandedFile(name, demo.store);
  EXPECT_EQ(ReadWholeFile(name), DemoExpandedBytes());

  TestStore empty({});
  WriteExpandedFile(name, empty.store);
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
}

TEST(ExpandedFileTest, LargeFilesMatchTheComposedTextAcrossChunks) {
  std::vector<std::string> texts;
  for (int i = 0; i < 120000; ++i) {
    texts.push_back(i % 3 == 0   ? "WHILE a DO"
                    : i % 3 == 1 ? "x := 'some text of moderate length';"
                                 : "END");
  }
  TestStore big(texts);
  std::string expected;
  AppendExpandedText(expected, big.store);
  // Even without indent three lines take 12 + 38 + 5 = 55 bytes, and 40000 such groups 2200000,
  // just above the 2097152 asked for here; shorter texts would stop the test.
  ASSERT_GT(expected.size(), size_t{2} << 20);
  TempDirectory dir;
  std::string name = dir.File("BIG.EXP");
  WriteExpandedFile(name, big.store);
  EXPECT_EQ(ReadWholeFile(name), expected);
}

TEST(ExpandedFileTest, ByteOrderMarkStaysAheadOfTheIndent) {
  // A hex escape runs on through every hex digit after it. The mark can stand directly before
  // "program" because p is none; before "begin" the literal would have to be split.
  TestStore store({"\xEF\xBB\xBFprogram p;", "begin", "\xEF\xBB\xBF", "end."});
  std::string out;
  AppendExpandedText(out, store.store);
  // Only the mark that opens the file moves; one further down is text.
  EXPECT_EQ(out, "\xEF\xBB\xBF program p;\n begin\n     \xEF\xBB\xBF\n end.\n");
}

TEST(ExpandedFileTest, MissingDirectoryCannotBeAccessed) {
  TempDirectory dir;
  std::string name = dir.File("missing/OUT.EXP");
  TestStore demo(DemoTexts(), kDemoWidest);
  // Stays empty if nothing is thrown, so a write that wrongly succeeds fails the comparison below.
  std::string message;
  try {
    WriteExpandedFile(name, demo.store);
  } catch (const EngineFailure& failure) {
    message = failure.Message();
  }
  EXPECT_EQ(message, "Cannot access file " + name);
}

}  // namespace
