/*
 * Checks the arithmetic that places a box around lines of text, and then what drawing that box and
 * showing a status text leave behind. The drawing tests first fill the screen with a known
 * character and attribute, so a cell written by mistake shows up as well as one left out. One
 * fixture sends console output to the screen, where cells are compared one by one. The other sends
 * it into a pipe, where the order of the bytes is compared and the screen must keep its
 * characters.
 */
#include "console/screen_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_output.h"
#include "platform/screen.h"
#include "tests/system_testutil.h"

namespace {

constexpr uint8_t kSentinel = 'x';
constexpr uint8_t kSentinelAttribute = 0x1E;

// The cursor is set before each write, so the fill doesn't depend on where a write leaves it.
void FillSentinel() {
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      SetCursor(r, c);
      PutCharAttr(kSentinel, kSentinelAttribute);
    }
}

TEST(MeasureFormLinesTest, BoxFitsTheLines) {
  // The cases below hold views of these two strings, so both must outlive the table.
  const std::string longest(63, 'T');
  const std::string wide(85, 'w');
  struct Case {
    std::vector<std::string_view> lines;
    int top, left, bottom, right;
  };
  // Six lines, the longest 63 wide, give top (24 - 6) / 3 = 6, left (80 - 63) / 2 = 8 (truncated),
  // bottom 6 + 6 + 2 = 14 and right 8 + 63 + 2 = 73.
  const Case cases[] = {
      {{longest, "a", "b", "c", "d", "e"}, 6, 8, 14, 73},
      {{"a", "b", longest, "c", "d", "e", "f", "g"}, 5, 8, 15, 73},
      {{longest, "a", "b", "c", "d", "e", "f"}, 5, 8, 14, 73},
      {{"0123456789"}, 7, 35, 10, 47},
      {{}, 8, 40, 10, 42},
      // Divisions truncate toward zero, also below zero.
      {{wide}, 7, -2, 10, 85},
      {std::vector<std::string_view>(30, "ab"), -2, 39, 30, 43},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a result left unset fails.
    int top = 99, left = 99, bottom = 99, right = 99;
    MeasureFormLines(c.lines, top, left, bottom, right);
    EXPECT_EQ(top, c.top) << c.lines.size();
    EXPECT_EQ(left, c.left) << c.lines.size();
    EXPECT_EQ(bottom, c.bottom) << c.lines.size();
    EXPECT_EQ(right, c.right) << c.lines.size();
  }
}

TEST(MeasureFormLinesTest, TheEntryFormsBoxIsRows6To14AndColumns8To73) {
  int top, left, bottom, right;
  MeasureFormLines(kFormLines, top, left, bottom, right);
  EXPECT_EQ(top, 6);
  EXPECT_EQ(left, 8);
  EXPECT_EQ(bottom, 14);
  EXPECT_EQ(right, 73);
}

// The frame's character at a cell of the box (6, 8, 14, 73), or 0 off it.
uint8_t FrameAt(int r, int c) {
  if (r == 6 && c == 8) return 201;
  if (r == 6 && c == 73) return 187;
  if (r == 14 && c == 8) return 200;
  if (r == 14 && c == 73) return 188;
  // The junctions must be tested before the sides below, whose rows 7 to 13 include row 8.
  if (r == 8 && c == 8) return 204;
  if (r == 8 && c == 73) return 185;
  if ((r == 6 || r == 8 || r == 14) && c >= 9 && c <= 72) return 205;
  if ((c == 8 || c == 73) && r >= 7 && r <= 13) return 186;
  return 0;
}

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    AttachScreenTerminal(-1);
    SetConsoleOutput(true, -1);
  }
  void TearDown() override { ResetConsoleOutput(); }
};

TEST_F(FrameTest, DrawsTheDoubleFrameAndSeparatorCellByCellAndNothingElse) {
  FillSentinel();
  DrawFormFrame(6, 8, 14, 73);
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      uint8_t frame = FrameAt(r, c);
      ScreenCell cell = CellAt(r, c);
      ASSERT_EQ(cell.character, frame != 0 ? frame : kSentinel) << r << "," << c;
      // Standard output keeps each cell's attribute.
      ASSERT_EQ(cell.attribute, kSentinelAttribute) << r << "," << c;
    }
}

TEST_F(FrameTest, ShowStatusClearsTheScreenAndWritesAtRow23Column50) {
  FillSentinel();
  // Moves the cursor away, so the text's place can only come from ShowStatus.
  SetCursor(3, 3);
  ShowStatus("Reading original file");
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      // The text has 21 characters and fills columns 50 to 70, which leaves the cursor at 71.
      bool inText = r == 23 && c >= 50 && c < 71;
      ASSERT_EQ(CellAt(r, c).character, inText ? "Reading original file"[c - 50] : ' ')
          << r << "," << c;
      ASSERT_EQ(CellAt(r, c).attribute, kNormalAttribute);
    }
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 71);
}

class RedirectedFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    AttachScreenTerminal(-1);
    ASSERT_TRUE(OpenTestPipe(fds));
    SetConsoleOutput(false, fds[1]);
  }
  void TearDown() override {
    ResetConsoleOutput();
    close(fds[0]);
    close(fds[1]);
  }
  std::string Received() {
    // Flushing first puts bytes the console still holds into the pipe before it is read.
    ConsoleFlush();
    return WithLineFeeds(ReadWaitingBytes(fds[0]));
  }
  int fds[2];
};

TEST_F(RedirectedFrameTest, TheFrameGoesToTheFileInDrawingOrderAndNotToTheScreen) {
  FillSentinel();
  DrawFormFrame(6, 8, 14, 73);
  std::string expected;
  expected += '\xc9';
  expected += std::string(64, '\xcd');
  expected += '\xbb';
  // Each side is sent whole, rows 7 to 13, with a plain bar at row 8 too; the separator, sent
  // last, replaces those two on a screen.
  expected += std::string(7, '\xba');
  expected += '\xbc';
  expected += std::string(64, '\xcd');
  expected += '\xc8';
  expected += std::string(7, '\xba');
  expected += '\xcc';
  expected += std::string(64, '\xcd');
  expected += '\xb9';
  EXPECT_EQ(Received(), expected);
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) ASSERT_EQ(CellAt(r, c).character, kSentinel);
  // The cursor went to each cell all the same; the last was the separator's end.
  EXPECT_EQ(CursorRow(), 8);
  EXPECT_EQ(CursorColumn(), 73);
}

TEST_F(RedirectedFrameTest, StatusTextGoesToTheFileWhileTheScreenIsCleared) {
  FillSentinel();
  ShowStatus("Writing graphics file");
  EXPECT_EQ(Received(), "Writing graphics file");
  EXPECT_EQ(CellAt(23, 50).character, ' ');
  EXPECT_EQ(CellAt(0, 0).character, ' ');
}

}  // namespace
