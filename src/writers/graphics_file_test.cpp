/*
 * Checks the graphics file's bytes, from single lines with a hand-made layout through stores
 * composed in memory to files on disk. One golden listing, kept in UTF-8, serves both encodings:
 * as it stands for the UTF-8 writer, and turned into single-byte characters for the other. Further
 * cases build nestings deeper than fifty levels to show that the bars stop there while the depth
 * goes on counting. The disk cases cover replacing an old file, a large store, an empty one and a
 * directory that does not exist.
 */
#include "writers/graphics_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/graphics_format.h"
#include "format/graphics_format_testutil.h"
#include "intake/engine_failure.h"
#include "platform/console_output.h"
#include "tests/writer_testutil.h"
#include "writers/graphics_file_testutil.h"
#include "writers/laid_out_file.h"

namespace {

// Row 8 shows the parts in order: the number in four columns and its colon, two bars with three
// blanks each, the three-column open marker, the separator blank, the text. Row 16 has a pad of 1
// between marker and separator, hence three blanks after the drawn part of the marker.
const char* const kDemoGraphics[] = {
    "   1: PROGRAM Demo;",
    "   2:┌─  VAR",
    "   3:│    i, n : INTEGER;",
    "   4:┌─  BEGIN",
    "   5:│    n := 0;",
    "   6:│    FOR i := 1 TO 3 DO",
    "   7:│   ┌─  BEGIN",
    "   8:│   │   ┌─  IF i > 1 THEN BEGIN",
    "   9:│   │   │   └─  n := n + i;",
    "  10:│   │   │    WRITELN(n);",
    "  11:│   │   └─  END",
    "  12:│   │   ├─  ELSE",
    "  13:│   │   └─  n := 1;",
    "  14:│   │   ┌─  CASE i OF",
    "  15:│   │   │   │        1: n := n * 2;",
    "  16:│   │   │   │   ┌─   2, 3: BEGIN",
    "  17:│   │   │   │   │          n := n - 1;",
    "  18:│   │   │   │   └─        END;",
    "  19:│   │   │   └─        END;",
    "  20:│   │   └─        END;",
    "  21:│   └─  END.",
};

std::string DemoGraphicsBytes() {
  std::string bytes;
  // The conversion covers the whole row, which is harmless here because the program's text is
  // plain ASCII.
  for (const char* line : kDemoGraphics) bytes += Cp437(line) + "\n";
  return bytes;
}

TEST(GraphicsFileTest, WorkedProgramGivesTheExactBytes) {
  TestStore demo(DemoTexts(), kDemoWidest);
  std::string out;
  AppendGraphicsText(out, demo.store);
  EXPECT_EQ(out, DemoGraphicsBytes());
  // The golden line: the bar and the open marker as raw bytes, line 8.
  EXPECT_NE(out.find("   8:\xB3   \xB3   \xDA\xC4  IF i > 1"), std::string::npos);
}

TEST(GraphicsFileTest, Utf8CharactersGiveTheSameLinesInUtf8) {
  TestStore demo(DemoTexts(), kDemoWidest);
  std::string out;
  AppendLaidOutText(out, demo.store, AppendGraphicsLineUtf8);
  std::string expected;
  for (const char* line : kDemoGraphics) expected += std::string(line) + "\n";
  EXPECT_EQ(out, expected);
  std::string cp437;
  AppendLaidOutText(cp437, demo.store, AppendGraphicsLine);
  EXPECT_EQ(cp437, DemoGraphicsBytes());
  // The text after the graphics is never converted, nor are the other markers'
  // bytes elsewhere in it; deep bars and the double close are whole (the
  // golden line of the double close).
  std::string line;
  // A bar takes three bytes in UTF-8, so a level is six bytes long instead of four, and the three
  // levels here 18. The double close has no blank of its own: the three blanks after it are the
  // pad of 2 and the separator. The two bytes at the end of the text are not valid UTF-8 and must
  // come through unchanged.
  AppendGraphicsLineUtf8(line, 7, {3, MarkerDoubleClose, 2}, "END; \xB3\xC4");
  EXPECT_EQ(line, "   7:│   │   │   └───┴──   END; \xB3\xC4\n");
}

struct LineCase {
  size_t lineNumber;
  LayoutLine layout;
  std::string text;
  std::string bytes;
};

// Makes a string of the marker so that the expected rows can join it with +.
std::string Marker(BranchMarker marker) { return std::string(MarkerText(marker)); }

TEST(GraphicsFileTest, ComposesEachField) {
  // The numbers sit where the digit writer changes its path, since it works from the right in
  // pairs. 100001 gives the pairs 01 and 00 and then 10, so zeros inside a pair must be kept; 0
  // must still give one digit. SIZE_MAX has 20 digits where size_t has 64 bits and fills the digit
  // buffer exactly. From 10000 on the number is wider than its four columns and pushes the rest to
  // the right.
  const std::vector<LineCase> cases = {
      {1, {0, MarkerNone, 0}, "x", "   1: x\n"},
      {9999, {0, MarkerNone, 0}, "x", "9999: x\n"},
      {10000, {0, MarkerNone, 0}, "x", "10000: x\n"},
      {12345678901, {1, MarkerNone, 0}, "x", "12345678901:" + GraphicsBars(1) + " x\n"},
      {0, {0, MarkerNone, 0}, "x", "   0: x\n"},
      {10, {0, MarkerNone, 0}, "x", "  10: x\n"},
      {100, {0, MarkerNone, 0}, "x", " 100: x\n"},
      {1000, {0, MarkerNone, 0}, "x", "1000: x\n"},
      {100001, {0, MarkerNone, 0}, "x", "100001: x\n"},
      {SIZE_MAX, {0, MarkerNone, 0}, "x", std::to_string(SIZE_MAX) + ": x\n"},
      // No bars at depth 0 or below; the marker follows the colon.
      {2, {-3, MarkerClose, 0}, "y;", "   2:" + Marker(MarkerClose) + " y;\n"},
      {3,
       {2, MarkerBranch, 0},
       "ELSE",
       "   3:" + GraphicsBars(2) + Marker(MarkerBranch) + " ELSE\n"},
      {4,
       {1, MarkerDoubleClose, 0},
       "END;",
       "   4:" + GraphicsBars(1) + Marker(MarkerDoubleClose) + " END;\n"},
      // The pad, then the separator blank.
      {5,
       {1, MarkerOpen, 3},
       "2: BEGIN",
       "   5:" + GraphicsBars(1) + Marker(MarkerOpen) + "    2: BEGIN\n"},
      {6, {0, MarkerNone, -4}, "x", "   6: x\n"},
      // An empty source line ends with its own line feed.
      {7, {2, MarkerNone, 1}, "\n", "   7:" + GraphicsBars(2) + "  \n"},
      {8, {0, MarkerNone, 0}, std::string("a\0b", 3), std::string("   8: a\0b\n", 10)},
      {9,
       {0, MarkerNone, 0},
       kGraphicsBar + std::string("\xFF"),
       "   9: " + (kGraphicsBar + std::string("\xFF\n"))},
      // At most fifty levels are drawn.
      {11, {50, MarkerNone, 0}, "x", "  11:" + GraphicsBars(50) + " x\n"},
      {12, {51, MarkerClose, 0}, "x", "  12:" + GraphicsBars(50) + Marker(MarkerClose) + " x\n"},
      {13, {INT64_MAX, MarkerNone, 2}, "x", "  13:" + GraphicsBars(50) + "   x\n"},
  };
  for (const LineCase& c : cases) {
    std::string out = "kept";
    // The line is laid down through a pointer into out, so the four bytes already there also prove
    // that it starts at the old end. The line numbers differ from row to row and name the failing
    // one.
    AppendGraphicsLine(out, c.lineNumber, c.layout, c.text);
    EXPECT_EQ(out, "kept" + c.bytes) << "line " << c.lineNumber;
  }
}

TEST(GraphicsFileTest, DeepLongAndPaddedLinesAreWrittenWhole) {
  std::string text(100000, 'q');
  std::string out;
  AppendGraphicsLine(out, 1, {45, MarkerOpen, 200}, text);
  // The 201 blanks are the pad of 200 and the separator; the marker's own blank is part of
  // Marker(MarkerOpen).
  const std::string expected =
      "   1:" + GraphicsBars(45) + Marker(MarkerOpen) + std::string(201, ' ') + text + "\n";
  EXPECT_EQ(out, expected);
}

TEST(GraphicsFileTest, NestingPastFortyLevelsDrawsEveryBar) {
  // A BEGIN is drawn at the depth before it, with the open marker, and counts from the next line
  // on: the 45th has 44 bars, the line after it 45.
  std::vector<std::string> texts(45, "BEGIN");
  texts.push_back("x := 1;");
  TestStore deep(texts);
  std::string out;
  AppendGraphicsText(out, deep.store);
  const std::string last = "  46:" + GraphicsBars(45) + " x := 1;\n";
  // Must stop the test if it fails: the subtraction below is unsigned and would wrap around on a
  // shorter text.
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

// Fifty levels are drawn as they always were; deeper lines draw fifty, while
// their depth counts on: ten closing lines after sixty levels still leave
// fifty to draw.
TEST(GraphicsFileTest, BarsStopAtFiftyLevelsAndTheDepthCountsOn) {
  // The depth reaches 50 at x, 60 at y and is back at 50 at z. Had it been held at fifty on the
  // way up, the ten closing lines would have left 40 bars at z. An END is drawn at the depth after
  // it, so the last one already shows 49.
  std::vector<std::string> texts(50, "BEGIN");
  texts.push_back("x := 1;");
  texts.insert(texts.end(), 10, "BEGIN");
  texts.push_back("y := 1;");
  texts.insert(texts.end(), 10, "END");
  texts.push_back("z := 1;");
  texts.push_back("END");
  texts.push_back("w := 1;");
  TestStore deep(texts);
  std::string out;
  AppendGraphicsText(out, deep.store);
  std::vector<std::string> lines;
  // Relies on a line feed at the end of the last line: without one find gives npos, end + 1 wraps
  // to 0 and the loop starts over.
  for (size_t at = 0, end; at < out.size(); at = end + 1) {
    end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), texts.size());
  EXPECT_EQ(lines[49], "  50:" + GraphicsBars(49) + Marker(MarkerOpen) + " BEGIN");
  EXPECT_EQ(lines[50], "  51:" + GraphicsBars(50) + " x := 1;");
  EXPECT_EQ(lines[60], "  61:" + GraphicsBars(50) + Marker(MarkerOpen) + " BEGIN");
  EXPECT_EQ(lines[61], "  62:" + GraphicsBars(50) + " y := 1;");
  EXPECT_EQ(lines[71], "  72:" + GraphicsBars(50) + Marker(MarkerClose) + " END");
  EXPECT_EQ(lines[72], "  73:" + GraphicsBars(50) + " z := 1;");
  EXPECT_EQ(lines[73], "  74:" + GraphicsBars(49) + Marker(MarkerClose) + " END");
  EXPECT_EQ(lines[74], "  75:" + GraphicsBars(49) + " w := 1;");
}

// A drift that never closes (every line opens a block and closes it on the
// same line, which the pass does not see) keeps every line within the bars of
// fifty levels.
TEST(GraphicsFileTest, ADeepDriftStaysWithinTheBarsOfFiftyLevels) {
  const std::string text = "BEGIN x := 1; END;";
  // At 2000 lines the number still fits its four columns, so the limit below is the same for the
  // whole file: 5 + 200 + 3 + 1 + 18 = 227 bytes.
  TestStore drift(std::vector<std::string>(2000, text));
  std::string graphics;
  AppendGraphicsText(graphics, drift.store);
  size_t lines = 0;
  for (size_t at = 0, end; at < graphics.size(); at = end + 1, ++lines) {
    end = graphics.find('\n', at);
    // Number, colon, the bars, the open marker and the blank.
    EXPECT_LE(end - at,
              5 + 50 * kGraphicsLevelWidth + MarkerText(MarkerOpen).size() + 1 + text.size())
        << "line " << lines + 1;
  }
  EXPECT_EQ(lines, 2000u);
  const std::string last = "2000:" + GraphicsBars(50) + Marker(MarkerOpen) + " " + text + "\n";
  ASSERT_GE(graphics.size(), last.size());
  EXPECT_EQ(graphics.substr(graphics.size() - last.size()), last);
}

TEST(GraphicsFileTest, WritesTheFileInPlaceOfAnOldOne) {
  TempDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  std::string name = dir.File("DEMO.GRA");
  {
    std::ofstream old(name);
    old << "old contents that must go\n";
  }
  TestStore demo(DemoTexts(), kDemoWidest);
  // Composed in memory first, so the file is compared with the line code's own result; the golden
  // listing is checked elsewhere.
  std::string expected;
  AppendGraphicsText(expected, demo.store);
  WriteGraphicsFile(name, demo.store);
  EXPECT_EQ(ReadWholeFile(name), expected);
  // Only the file itself is left: no temporary beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(GraphicsFileTest, LargeFilesMatchTheComposedTextAcrossChunks) {
  std::vector<std::string> texts;
  for (int i = 0; i < 90000; ++i) {
    texts.push_back(i % 3 == 0   ? "BEGIN"
                    : i % 3 == 1 ? "x := 'some text of moderate length';"
                                 : "END;");
  }
  TestStore big(texts);
  std::string expected;
  AppendGraphicsText(expected, big.store);
  ASSERT_GT(expected.size(), size_t{2} << 20);
  TempDirectory dir;
  std::string name = dir.File("BIG.GRA");
  WriteGraphicsFile(name, big.store);
  EXPECT_EQ(ReadWholeFile(name), expected);
}

TEST(GraphicsFileTest, EmptyStoreGivesAnEmptyFile) {
  TempDirectory dir;
  std::string name = dir.File("EMPTY.GRA");
  {
    // With old contents in place, an empty store has to replace the file; leaving it alone would
    // show in the size.
    std::ofstream old(name);
    old << "old\n";
  }
  TestStore empty({});
  WriteGraphicsFile(name, empty.store);
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
}

TEST(GraphicsFileTest, MissingDirectoryCannotBeAccessed) {
  TempDirectory dir;
  std::string name = dir.File("missing/OUT.GRA");
  TestStore demo(DemoTexts(), kDemoWidest);
  std::string message;
  try {
    WriteGraphicsFile(name, demo.store);
  } catch (const EngineFailure& failure) {
    message = failure.Message();
  }
  EXPECT_EQ(message, "Cannot access file " + name);
  // The failed write must not have created the directory either.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

}  // namespace
