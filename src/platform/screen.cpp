#include "platform/screen.h"

namespace {

ScreenCell cells[kScreenRows][kScreenColumns];
int cursorRow = 0;
int cursorColumn = 0;

bool OnScreen(int row, int column) {
  return row >= 0 && row < kScreenRows && column >= 0 && column < kScreenColumns;
}

}  // namespace

void ClearScreen() {
  for (auto& row : cells)
    for (auto& cell : row) cell = {' ', kNormalAttribute};
}

void SetCursor(int row, int column) {
  cursorRow = row;
  cursorColumn = column;
}

void PutCharAttr(uint8_t character, uint8_t attribute) {
  if (OnScreen(cursorRow, cursorColumn)) cells[cursorRow][cursorColumn] = {character, attribute};
}

void PutCharTeletype(uint8_t character) {
  if (OnScreen(cursorRow, cursorColumn)) cells[cursorRow][cursorColumn].character = character;
  ++cursorColumn;
}

ScreenCell CellAt(int row, int column) {
  return OnScreen(row, column) ? cells[row][column] : ScreenCell{' ', kNormalAttribute};
}

int CursorRow() { return cursorRow; }
int CursorColumn() { return cursorColumn; }
