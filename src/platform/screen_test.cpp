/*
 * Drives the screen model through its own calls: a test places the cursor, writes cells or
 * teletype characters, then reads cells and cursor back. Most damage is caught with FillDistinct,
 * after which a cell holds 'A' plus its row as character and its column as attribute, so a moved
 * or overwritten cell gives itself away.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/screen_testutil.h"

namespace {

// PutCharAttr does not advance, so the cursor is set for each cell; it ends on the last one, and
// callers place it again.
void Fill(uint8_t character, uint8_t attribute) {
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      SetCursor(r, c);
      PutCharAttr(character, attribute);
    }
}

TEST_F(ScreenTest, ClearScreenBlanksEveryCellAndKeepsTheCursor) {
  Fill('x', 0x1E);
  SetCursor(12, 34);
  ClearScreen();
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      ASSERT_EQ(CellAt(r, c).character, ' ');
      ASSERT_EQ(CellAt(r, c).attribute, kNormalAttribute);
    }
  EXPECT_EQ(CursorRow(), 12);
  EXPECT_EQ(CursorColumn(), 34);
}

TEST_F(ScreenTest, PutCharAttrWritesAtTheCursorAndLeavesIt) {
  // In the last cell an advancing write would wrap and scroll, so an unmoved cursor here rules out
  // both.
  SetCursor(24, 79);
  PutCharAttr(201, kReverseAttribute);
  EXPECT_EQ(CellAt(24, 79).character, 201);
  EXPECT_EQ(CellAt(24, 79).attribute, kReverseAttribute);
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 79);
}

TEST_F(ScreenTest, WritesOffTheScreenChangeNothingAndKeepTheCursor) {
  // With cells numbered row * 80 + column, (9, 80) would fall on (10, 0) and (9, 128) on (10, 48):
  // row and column need checking separately.
  const int places[][2] = {{9, 80}, {9, 128}, {-1, 0}, {25, 0}, {0, -1}};
  for (const auto& place : places) {
    FillDistinct();
    SetCursor(place[0], place[1]);
    PutCharAttr('#', kReverseAttribute);
    PutCharTeletype('#');
    EXPECT_EQ(CursorRow(), place[0]);
    EXPECT_EQ(CursorColumn(), place[1]);
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenColumns; ++c) {
        ASSERT_EQ(CellAt(r, c).character, 'A' + r) << place[0] << "," << place[1];
        ASSERT_EQ(CellAt(r, c).attribute, c);
      }
  }
}

TEST_F(ScreenTest, TeletypeKeepsTheCellAttributeAndMovesOn) {
  SetCursor(9, 49);
  // Teletype output takes no attribute, so the reverse one is laid down first and must survive the
  // 'P'.
  PutCharAttr(' ', kReverseAttribute);
  PutCharTeletype('P');
  EXPECT_EQ(CellAt(9, 49).character, 'P');
  EXPECT_EQ(CellAt(9, 49).attribute, kReverseAttribute);
  EXPECT_EQ(CursorRow(), 9);
  EXPECT_EQ(CursorColumn(), 50);
}

TEST_F(ScreenTest, TeletypeWrapsAfterColumn79) {
  SetCursor(3, 79);
  PutCharTeletype('a');
  EXPECT_EQ(CellAt(3, 79).character, 'a');
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 0);
  EXPECT_EQ(CellAt(4, 0).character, ' ');
}

TEST_F(ScreenTest, TeletypeScrollsAfterRow24) {
  FillDistinct();
  SetCursor(24, 79);
  PutCharTeletype('z');
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 0);
  // Each row now holds the one below it: row 0 shows 'B', row 22 shows 'X'. Row 23 is checked
  // apart because its last cell took the 'z' before the scroll.
  for (int r = 0; r < 23; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      ASSERT_EQ(CellAt(r, c).character, 'A' + r + 1);
      ASSERT_EQ(CellAt(r, c).attribute, c);
    }
  EXPECT_EQ(CellAt(23, 0).character, 'A' + 24);
  EXPECT_EQ(CellAt(23, 79).character, 'z');
  EXPECT_EQ(CellAt(23, 79).attribute, 79);
  for (int c = 0; c < kScreenColumns; ++c) {
    ASSERT_EQ(CellAt(24, c).character, ' ');
    ASSERT_EQ(CellAt(24, c).attribute, kNormalAttribute);
  }
}

TEST_F(ScreenTest, TeletypeActsOnControlCodesWithoutShowingThem) {
  struct Case {
    uint8_t character;
    int row, column;  // cursor before
    int rowAfter, columnAfter;
  };
  const Case cases[] = {
      {7, 5, 10, 5, 10},   // bell
      {8, 5, 10, 5, 9},    // backspace
      {8, 5, 0, 5, 0},     // backspace stops at the left edge
      {13, 5, 10, 5, 0},   // carriage return
      {10, 5, 10, 6, 10},  // line feed keeps the column
  };
  for (const Case& c : cases) {
    FillDistinct();
    SetCursor(c.row, c.column);
    PutCharTeletype(c.character);
    EXPECT_EQ(CursorRow(), c.rowAfter) << int(c.character);
    EXPECT_EQ(CursorColumn(), c.columnAfter) << int(c.character);
    // Backspace must only move the cursor, not erase, and a line feed from row 5 must not scroll.
    for (int r = 0; r < kScreenRows; ++r)
      for (int col = 0; col < kScreenColumns; ++col)
        ASSERT_EQ(CellAt(r, col).character, 'A' + r) << int(c.character);
  }
}

TEST_F(ScreenTest, LineFeedOnTheLastRowScrolls) {
  FillDistinct();
  SetCursor(24, 7);
  PutCharTeletype('\n');
  EXPECT_EQ(CursorRow(), 24);
  // A line feed keeps column 7 even when it scrolls, unlike the wrap after column 79, which goes
  // to column 0.
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CellAt(0, 0).character, 'B');
  EXPECT_EQ(CellAt(24, 0).character, ' ');
}

}  // namespace
