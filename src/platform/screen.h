// The 80 by 25 text screen that the firmware once gave us: a model of cells
// and a cursor, shown on the controlling terminal when there is one. A larger
// terminal shows it in its top-left corner; a smaller one shows what fits
// above its last row, which holds a note on the size needed instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/code_page_437.h"  // the glyphs the cells show

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr uint8_t kNormalAttribute = 7;
constexpr uint8_t kReverseAttribute = 112;

struct ScreenCell {
  uint8_t character;
  uint8_t attribute;
};

// Every cell becomes a space with attribute 7; the cursor stays.
void ClearScreen();
// Places the cursor; a place off the screen is kept for the caller's
// arithmetic, and writes there change nothing.
void SetCursor(int row, int column);
// Writes one character with an attribute at the cursor; the cursor stays.
void PutCharAttr(uint8_t character, uint8_t attribute);
// Writes one character at the cursor in the cell's own attribute and moves
// the cursor on; bell, backspace, line feed and carriage return act instead.
void PutCharTeletype(uint8_t character);

ScreenCell CellAt(int row, int column);
int CursorRow();
int CursorColumn();

// The terminal the model is shown on, its size read at the next ShowScreen;
// -1 keeps the model alone (no terminal, and most tests). On POSIX a terminal
// descriptor, on Windows a C-runtime descriptor over the console's screen
// buffer. Async-signal-safe, so the terminal can be let go from a signal
// handler.
void AttachScreenTerminal(int fd);

// Brings the terminal up to date with the model: the cells that changed since
// it was last shown, a bell for each one rung, then the cursor. Called before
// every wait for a key and at the end.
void ShowScreen();

// ShowScreen, unless the terminal was brought up to date a moment ago; keeps a
// flood of console text from redrawing the terminal line by line.
void ShowScreenSoon();

// The next ShowScreen clears the terminal and draws every cell anew (after
// the shell had the terminal). Async-signal-safe.
void RequestScreenRepaint();

// The terminal may have a new size (SIGWINCH): the next ShowScreen or
// ShowScreenSoon reads it and draws every cell anew. Async-signal-safe.
void NoteScreenResized();

// The terminal row (from 0) that shows the note on the size needed, or -1
// while the terminal shows the whole screen. Async-signal-safe.
int ScreenNoteRow();

// The lowest row (from 0) with anything drawn on it: a character other than a
// blank, or a colour other than normal. -1 when the screen is blank.
// Async-signal-safe.
int LastDrawnRow();

// For the system parts that draw the model (screen_posix.cpp,
// screen_windows.cpp):

// True once after each ClearScreen: the whole screen is to be drawn anew.
bool TakeScreenCleared();
// The bells rung by PutCharTeletype since the last call.
int TakeScreenBells();

// The part of the screen a terminal of the given size shows: all of it when
// it is large enough (or its size is not known, 0); else the rows above the
// terminal's last row, which holds the note instead, cut at its last column.
struct ScreenView {
  int rows;
  int columns;
  int noteRow;  // -1 when the whole screen shows
};
ScreenView VisibleScreen(int rows, int columns);

// The note on that last row: how large the terminal is and how large it would
// have to be, cut short of its last column, where the cursor can wait.
std::string ScreenSizeNote(int rows, int columns);
