/*
 * Models the text screen in memory as a grid of cells with a cursor. Writers change only this
 * model; the drawing code reads it back through CellAt and the cursor getters, and collects
 * pending clears and bells through the two Take functions, which reset what they return. The grid
 * starts as zero bytes, whose attribute is not the normal one, so ClearScreen has to come first
 * for LastDrawnRow to find a blank screen.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The glyphs of the PC's character set, so that box drawing, the control
// code pictures and the accented letters look on a UTF-8 terminal as they did
// on the text screen. Byte 0 shows blank.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Indexed only after a range check or by loops within bounds, since the cursor may lie off the
// grid.
ScreenCell cells[kScreenRows][kScreenColumns];
int cursorRow = 0;
int cursorColumn = 0;
// Stays set until taken, so several clears before one showing cost a single full redraw.
bool clearedSinceShown = false;
int bellsRung = 0;

bool OnScreen(int row, int column) {
  return row >= 0 && row < kScreenRows && column >= 0 && column < kScreenColumns;
}

void ScrollUp() {
  // The source and target rows overlap, which memmove allows and memcpy would not.
  std::memmove(&cells[0][0], &cells[1][0], sizeof(cells[0]) * (kScreenRows - 1));
  for (auto& cell : cells[kScreenRows - 1]) cell = {' ', kNormalAttribute};
}

// The column stays. A cursor already below the screen, say at row 30, scrolls once and lands on
// row 24.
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
  // Control codes come before the range check, so a bell still counts and a carriage return still
  // works with the cursor off the screen.
  switch (character) {
    case 7: ++bellsRung; return;
    case 8:
      // Stops at the left edge rather than going back to the row above, and erases nothing.
      if (cursorColumn > 0) --cursorColumn;
      return;
    case 10: LineFeed(); return;
    case 13: cursorColumn = 0; return;
    default: break;
  }
  // Off the screen nothing is written and the cursor keeps its place.
  if (!OnScreen(cursorRow, cursorColumn)) return;
  cells[cursorRow][cursorColumn].character = character;
  // The wrap happens at once: a character written at row 24, column 79 scrolls the screen, ends up
  // on row 23 and leaves the cursor at row 24, column 0.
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

// Searches from the bottom up, so the first cell found decides. Byte 0 counts as blank because its
// glyph is one.
int LastDrawnRow() {
  for (int r = kScreenRows - 1; r >= 0; --r)
    for (const ScreenCell& cell : cells[r])
      if ((cell.character != ' ' && cell.character != 0) || cell.attribute != kNormalAttribute)
        return r;
  return -1;
}

char32_t Cp437ToUnicode(uint8_t character) { return kCp437[character]; }

std::u16string Cp437ToUtf16(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would otherwise be negative indexes.
    const uint8_t byte = static_cast<uint8_t>(c);
    // The lower half bypasses the glyph table: byte 10 stays a line feed instead of becoming the
    // picture 0x25D9.
    wide += byte < 0x80 ? static_cast<char16_t>(byte) : static_cast<char16_t>(kCp437[byte]);
  }
  return wide;
}

int UnicodeToCp437(char32_t character) {
  // Below 128 the byte is the character itself, control codes included.
  if (character < 0x80) return static_cast<int>(character);
  // Finds the upper half and also the control code pictures, so 0x263A gives 1. Byte 0 is left out
  // because its glyph is the space, already answered above.
  for (int byte = 1; byte < 256; ++byte)
    if (kCp437[byte] == character) return byte;
  return -1;
}

bool TakeScreenCleared() { return std::exchange(clearedSinceShown, false); }

int TakeScreenBells() { return std::exchange(bellsRung, 0); }

// A 60 by 18 terminal gets 17 rows, 60 columns and the note on row 17. One of 60 by 40 is too
// narrow only, so all 25 rows show and the note stands on row 39.
ScreenView VisibleScreen(int rows, int columns) {
  bool known = rows > 0 && columns > 0;
  if (!known || (rows >= kScreenRows && columns >= kScreenColumns))
    return {kScreenRows, kScreenColumns, -1};
  return {std::min(rows - 1, kScreenRows), std::min(columns, kScreenColumns), rows - 1};
}

// With 20 columns the note keeps 19 characters. The lower bound of 0 stops a zero width from
// turning into a huge unsigned length.
std::string ScreenSizeNote(int rows, int columns) {
  std::string note = "Terminal " + std::to_string(columns) + "x" + std::to_string(rows) +
                     ": Ventrix needs " + std::to_string(kScreenColumns) + "x" +
                     std::to_string(kScreenRows);
  // Cut short of the last column, where the cursor can wait.
  note.resize(std::min(note.size(), static_cast<size_t>(std::max(columns - 1, 0))));
  return note;
}
