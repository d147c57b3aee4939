/*
 * Runs ConsoleWrite against both of its destinations, chosen by SetConsoleOutput in the fixtures.
 * With the screen as destination, the tests place the cursor, write, and read cells and cursor
 * back from the screen model. With a pipe as destination, the bytes are held until ConsoleFlush
 * and must leave the screen untouched. The chosen destination is shared by the whole process, so
 * each TearDown calls ResetConsoleOutput.
 */
#include "platform/console_output.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"
#include "tests/system_testutil.h"

namespace {

// Both columns are inclusive: from 50 to 56 gives seven characters.
std::string RowText(int row, int from, int to) {
  std::string text;
  for (int c = from; c <= to; ++c) text += static_cast<char>(CellAt(row, c).character);
  return text;
}

class ConsoleOnScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    AttachScreenTerminal(-1);
    SetConsoleOutput(true, -1);
    ClearScreen();
  }
  void TearDown() override { ResetConsoleOutput(); }
};

TEST_F(ConsoleOnScreenTest, TextShowsAtTheCursorAndLineFeedGoesToTheNextRowStart) {
  SetCursor(23, 50);
  ConsoleWrite("Reading");
  EXPECT_EQ(RowText(23, 50, 56), "Reading");
  EXPECT_EQ(CursorColumn(), 57);
  ConsoleWrite("\nCannot open file x");
  EXPECT_EQ(RowText(24, 0, 17), "Cannot open file x");
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 18);
}

TEST_F(ConsoleOnScreenTest, TextKeepsTheAttributeOfTheCellsItLandsOn) {
  SetCursor(9, 49);
  PutCharAttr(' ', kReverseAttribute);
  ConsoleWrite("a");
  EXPECT_EQ(CellAt(9, 49).character, 'a');
  EXPECT_EQ(CellAt(9, 49).attribute, kReverseAttribute);
}

// From column 3 the tab blanks columns 3 to 7 and stops at 8; from 76 it blanks 76 to 79 and wraps
// to column 0 of row 6.
TEST_F(ConsoleOnScreenTest, TabGoesToTheNextMultipleOfEightWritingBlanks) {
  struct Case {
    int from;
    int to;
    int row;
  };
  const Case cases[] = {{0, 8, 5}, {3, 8, 5}, {7, 8, 5}, {8, 16, 5}, {76, 0, 6}, {79, 0, 6}};
  for (const Case& c : cases) {
    ClearScreen();
    SetCursor(5, 0);
    // With the row full of x, a tab that only moved the cursor would leave x behind and fail the
    // check for blanks.
    ConsoleWrite(std::string(80, 'x'));  // wraps to (6, 0)
    SetCursor(5, c.from);
    ConsoleWrite("\t");
    EXPECT_EQ(CursorRow(), c.row) << c.from;
    EXPECT_EQ(CursorColumn(), c.to) << c.from;
    // One past the last blanked column. A tab that wrapped has c.to 0, so the row's width stands
    // in: from 76 that makes 80 - 76 = 4 blanks.
    int end = c.row == 5 ? c.to : kScreenColumns;
    EXPECT_EQ(RowText(5, c.from, end - 1), std::string(static_cast<size_t>(end - c.from), ' '))
        << c.from;
    if (c.from > 0) {
      EXPECT_EQ(CellAt(5, c.from - 1).character, 'x');
    }
  }
}

TEST_F(ConsoleOnScreenTest, LongTextWrapsAfterColumn79AndScrollsAfterRow24) {
  // Each row starts with its own letter, A on row 0, so the letter at the top left tells how far
  // the screen has scrolled: B after one row, C after two.
  for (int r = 0; r < kScreenRows; ++r) {
    SetCursor(r, 0);
    PutCharAttr(static_cast<uint8_t>('A' + r), kNormalAttribute);
  }
  SetCursor(24, 70);
  ConsoleWrite("0123456789abc");
  // "0123456789" filled columns 70 to 79; "abc" went to a new last row.
  EXPECT_EQ(CellAt(0, 0).character, 'B');
  EXPECT_EQ(RowText(23, 70, 79), "0123456789");
  EXPECT_EQ(RowText(24, 0, 2), "abc");
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 3);
  ConsoleWrite("\n");
  EXPECT_EQ(CellAt(0, 0).character, 'C');
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 0);
}

TEST_F(ConsoleOnScreenTest, CursorPastTheRightEdgeWritesNothingAndALineFeedBringsItBack) {
  // Where a long name's echo leaves the cursor when the keys run out.
  SetCursor(9, 128);
  ConsoleWrite("ab\t");
  EXPECT_EQ(CursorRow(), 9);
  EXPECT_EQ(CursorColumn(), 128);
  ConsoleWrite("\nInput ended");
  EXPECT_EQ(RowText(10, 0, 10), "Input ended");
}

TEST_F(ConsoleOnScreenTest, CarriageReturnBellAndBackspaceActAsOnTheTeletype) {
  SetCursor(4, 10);
  // The carriage return leads to column 0, where X lands; the bell moves nothing, and the
  // backspace steps back from column 1, so Y replaces X.
  ConsoleWrite("abc\rX\a\bY");
  EXPECT_EQ(RowText(4, 0, 0), "Y");
  EXPECT_EQ(RowText(4, 10, 12), "abc");
}

class RedirectedConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    AttachScreenTerminal(-1);
    ClearScreen();
    ASSERT_TRUE(OpenTestPipe(fds));
    SetConsoleOutput(false, fds[1]);
  }
  void TearDown() override {
    // Comes before the write end is closed, because output still buffered needs an open descriptor
    // to go to.
    ResetConsoleOutput();
    if (fds[0] >= 0) close(fds[0]);
    close(fds[1]);
  }
  std::string Received() { return WithLineFeeds(ReadWaitingBytes(fds[0])); }
  int fds[2];
};

TEST_F(RedirectedConsoleTest, BytesGoUnchangedToTheFileAndNotToTheScreen) {
  const std::string bytes = "\xc9\xcd\xbb\n\tX\r\x07\x08 \xff";
  SetCursor(6, 8);
  ConsoleWrite(bytes);
  EXPECT_EQ(Received(), "");  // held until flushed
  ConsoleFlush();
  EXPECT_EQ(Received(), bytes);
  EXPECT_EQ(CellAt(6, 8).character, ' ');
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CursorColumn(), 8);
}

TEST_F(RedirectedConsoleTest, LargeOutputArrivesWholeAndInOrder) {
  std::string expected;
  // The lines add up to 46,890 bytes and nothing is read before the flush returns, so the pipe has
  // to hold them all.
  for (int i = 0; i < 2000; ++i) {
    std::string line = "private stack full " + std::to_string(i) + "\n";
    ConsoleWrite(line);
    expected += line;
  }
  ConsoleFlush();
  EXPECT_EQ(Received(), expected);
}

TEST_F(RedirectedConsoleTest, AReaderThatWentAwayDoesNotStopTheRun) {
  close(fds[0]);
  // Tells TearDown that the read end is already closed, so that it does not close the same number
  // twice.
  fds[0] = -1;
  EXPECT_FALSE(ConsoleWriteFailed());
  ConsoleWrite(std::string(20000, 'x'));
  ConsoleFlush();
  // Still running: neither SIGPIPE nor the failed write ended us; the end
  // of the run is told.
  EXPECT_TRUE(ConsoleWriteFailed());
  // The remembered failure goes with the reset, so it does not carry over into the next test.
  ResetConsoleOutput();
  EXPECT_FALSE(ConsoleWriteFailed());
}

}  // namespace
