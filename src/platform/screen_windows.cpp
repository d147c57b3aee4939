// The screen model drawn on a Windows console as cells, through the console's
// own functions rather than escape sequences (which not every console takes):
// the PC's attribute bytes are the console's, and code page 437 is shown as
// its Unicode characters.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace {

// Keeps a flood of console text ("private stack full" on every push) from
// redrawing the console more often than the eye can follow.
constexpr ULONGLONG kShowIntervalMs = 30;

struct Console {
  std::atomic<int> fd{-1};
  std::atomic<bool> repaintRequested{false};
  std::atomic<int> noteRow{-1};
  int rows = 0;         // the window's size when last drawn; 0 when not known
  SMALL_RECT origin{};  // where the screen stands in the console's buffer
  int columns = 0;
  int noteLength = 0;
  ULONGLONG lastShown = 0;
  std::vector<CHAR_INFO> cells;
};
Console console;

HANDLE ConsoleHandle() {
  const int fd = console.fd;
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

CHAR_INFO Cell(char16_t character, uint8_t attribute) {
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = static_cast<WCHAR>(character);
  cell.Attributes = attribute;
  return cell;
}

// Writes a block of cells with its top-left corner at (row, column) of the
// window.
void WriteCells(HANDLE handle, const SMALL_RECT& window, const std::vector<CHAR_INFO>& cells,
                int row, int column, int rows, int columns) {
  if (rows <= 0 || columns <= 0) return;
  SMALL_RECT region;
  region.Left = static_cast<SHORT>(window.Left + column);
  region.Top = static_cast<SHORT>(window.Top + row);
  region.Right = static_cast<SHORT>(region.Left + columns - 1);
  region.Bottom = static_cast<SHORT>(region.Top + rows - 1);
  WriteConsoleOutputW(handle, cells.data(), {static_cast<SHORT>(columns), static_cast<SHORT>(rows)},
                      {0, 0}, &region);
}

}  // namespace

void AttachScreenTerminal(int fd) {
  console.fd = fd;
  console.noteRow = -1;
  console.rows = console.columns = 0;
  TakeScreenBells();  // rung while nothing showed the screen
}

void RequestScreenRepaint() { console.repaintRequested = true; }

// The window's size is read at every drawing; a resize needs no note of its
// own beyond drawing at once.
void NoteScreenResized() { console.repaintRequested = true; }

int ScreenNoteRow() { return console.noteRow; }

namespace {

void ShowScreenOn(HANDLE handle) {
  console.lastShown = GetTickCount64();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) return;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  bool clear = TakeScreenCleared() | console.repaintRequested.exchange(false);
  // The screen keeps its place in the buffer when the user scrolls the window
  // to read what stood before; a new size takes the window's place anew.
  if (rows != console.rows || columns != console.columns) {
    clear = true;
    console.origin = info.srWindow;
  }
  const SMALL_RECT& window = console.origin;
  console.rows = rows;
  console.columns = columns;
  const ScreenView view = VisibleScreen(rows, columns);
  console.noteRow = view.noteRow;

  // The window around the screen is blank, as a cleared terminal is.
  if (clear && (rows > view.rows || columns > view.columns)) {
    std::vector<CHAR_INFO> blank(static_cast<size_t>(rows) * columns, Cell(u' ', kNormalAttribute));
    WriteCells(handle, window, blank, 0, 0, rows, columns);
  }
  console.cells.resize(static_cast<size_t>(view.rows) * view.columns);
  for (int r = 0; r < view.rows; ++r)
    for (int c = 0; c < view.columns; ++c) {
      const ScreenCell cell = CellAt(r, c);
      console.cells[static_cast<size_t>(r) * view.columns + c] =
          Cell(static_cast<char16_t>(Cp437ToUnicode(cell.character)), cell.attribute);
    }
  WriteCells(handle, window, console.cells, 0, 0, view.rows, view.columns);
  console.noteLength = 0;
  if (view.noteRow >= 0) {
    const std::string note = ScreenSizeNote(rows, columns);
    std::vector<CHAR_INFO> row(static_cast<size_t>(columns), Cell(u' ', kNormalAttribute));
    for (size_t i = 0; i < note.size(); ++i)
      row[i] = Cell(static_cast<char16_t>(note[i]), kReverseAttribute);
    WriteCells(handle, window, row, view.noteRow, 0, 1, columns);
    console.noteLength = static_cast<int>(note.size());
  }
  for (int bells = TakeScreenBells(); bells > 0; --bells) MessageBeep(MB_OK);

  int row = std::clamp(CursorRow(), 0, kScreenRows - 1);
  int column = std::clamp(CursorColumn(), 0, kScreenColumns - 1);
  // A cursor in a cell the window cannot show waits just after the note.
  if (row >= view.rows || column >= view.columns) {
    row = view.noteRow;
    column = console.noteLength;
  }
  SetConsoleCursorPosition(
      handle, {static_cast<SHORT>(window.Left + column), static_cast<SHORT>(window.Top + row)});
}

}  // namespace

void ShowScreen() {
  HANDLE handle = ConsoleHandle();
  if (handle == INVALID_HANDLE_VALUE) return;
  try {
    ShowScreenOn(handle);
  } catch (const std::bad_alloc&) {
    // Nothing was drawn; the next showing draws every cell anew.
    console.repaintRequested = true;
  }
}

void ShowScreenSoon() {
  if (console.fd < 0) return;
  if (GetTickCount64() - console.lastShown >= kShowIntervalMs) ShowScreen();
}
