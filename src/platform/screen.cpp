/*
 * Holds the text screen as an array of cells with one shared cursor and touches only memory; the
 * drawing side reads the cells back through CellAt. PutCharAttr writes wherever SetCursor last
 * pointed, while PutCharTeletype also moves the cursor on and may scroll. Clears and bells are
 * noted aside until the drawing side takes them, which resets them.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Starts zeroed, attribute 0 included, so before the first ClearScreen an untouched bottom row
// counts as drawn in LastDrawnRow.
ScreenCell cells[kScreenRows][kScreenColumns];
int cursorRow = 0;
int cursorColumn = 0;
bool clearedSinceShown = false;
int bellsRung = 0;

bool OnScreen(int row, int column) {
  return row >= 0 && row < kScreenRows && column >= 0 && column < kScreenColumns;
}

void ScrollUp() {
  std::memmove(&cells[0][0], &cells[1][0], sizeof(cells[0]) * (kScreenRows - 1));
  for (auto& cell : cells[kScreenRows - 1]) cell = {' ', kNormalAttribute};
}

// Keeps the column. A cursor parked below the screen, say on row 30, also scrolls by one row and
// lands on row 24.
void LineFeed() {
  ++cursorRow;
  if (cursorRow >= kScreenRows) {
    ScrollUp();
    cursorRow = kScreenRows - 1;
  }
}

}  // namespace

void ClearScreen() {
  for (auto& row : cells)
    for (auto& cell : row) cell = {' ', kNormalAttribute};
  clearedSinceShown = true;
}

void SetCursor(int row, int column) {
  cursorRow = row;
  cursorColumn = column;
}

void PutCharAttr(uint8_t character, uint8_t attribute) {
  if (OnScreen(cursorRow, cursorColumn)) cells[cursorRow][cursorColumn] = {character, attribute};
}

void PutCharTeletype(uint8_t character) {
  switch (character) {
    case 7: ++bellsRung; return;
    case 8:
      if (cursorColumn > 0) --cursorColumn;
      return;
    case 10: LineFeed(); return;
    case 13: cursorColumn = 0; return;
    default: break;
  }
  // Off the screen nothing is written and the cursor keeps its place.
  if (!OnScreen(cursorRow, cursorColumn)) return;
  cells[cursorRow][cursorColumn].character = character;
  // Wraps at once, not at the next character: writing at row 24, column 79 already scrolls.
  if (++cursorColumn >= kScreenColumns) {
    cursorColumn = 0;
    LineFeed();
  }
}

ScreenCell CellAt(int row, int column) {
  return OnScreen(row, column) ? cells[row][column] : ScreenCell{' ', kNormalAttribute};
}

int CursorRow() { return cursorRow; }
int CursorColumn() { return cursorColumn; }

int LastDrawnRow() {
  for (int r = kScreenRows - 1; r >= 0; --r)
    for (const ScreenCell& cell : cells[r])
      if ((cell.character != ' ' && cell.character != 0) || cell.attribute != kNormalAttribute)
        return r;
  return -1;
}

bool TakeScreenCleared() { return std::exchange(clearedSinceShown, false); }

int TakeScreenBells() { return std::exchange(bellsRung, 0); }

ScreenView VisibleScreen(int rows, int columns) {
  bool known = rows > 0 && columns > 0;
  if (!known || (rows >= kScreenRows && columns >= kScreenColumns))
    return {kScreenRows, kScreenColumns, -1};
  // One row is given up to the note: 60 columns by 18 rows gives 17 rows, 60 columns and note row
  // 17.
  return {std::min(rows - 1, kScreenRows), std::min(columns, kScreenColumns), rows - 1};
}

std::string ScreenSizeNote(int rows, int columns) {
  std::string note = "Terminal " + std::to_string(columns) + "x" + std::to_string(rows) +
                     ": Ventrix needs " + std::to_string(kScreenColumns) + "x" +
                     std::to_string(kScreenRows);
  // Cut short of the last column, where the cursor can wait.
  note.resize(std::min(note.size(), static_cast<size_t>(std::max(columns - 1, 0))));
  return note;
}
