#include "platform/screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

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

// The firmware's colour numbers are blue-green-red; ANSI's are red-green-blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Keeps a flood of console text ("private stack full" on every push) from
// redrawing the terminal more often than the eye can follow.
constexpr long kShowIntervalNs = 30'000'000;

// Unchanged cells rewritten rather than skipped with a cursor move.
constexpr int kMaxGapWritten = 4;

ScreenCell cells[kScreenRows][kScreenColumns];
int cursorRow = 0;
int cursorColumn = 0;

// What the terminal shows, so that only changed cells are sent.
struct Terminal {
  volatile sig_atomic_t fd = -1;
  volatile sig_atomic_t repaintRequested = 0;
  volatile sig_atomic_t sizeStale = 0;  // read the size before drawing again
  volatile sig_atomic_t noteRow = -1;   // where the too-small note stands; -1: none
  int rows = 0;                         // the terminal's size; 0 when not known
  int columns = 0;
  int noteLength = 0;
  bool clearPending = false;
  ScreenCell shown[kScreenRows][kScreenColumns];
  int bells = 0;
  int row = -1;  // the terminal's cursor; -1 when not known
  int column = -1;
  int attribute = -1;  // the terminal's current colours; -1 when not known
  std::string out;
  timespec lastShown{};
};
Terminal terminal;

// The part of the screen a terminal smaller than it can show: the rows above
// the terminal's last row, which holds a note instead, cut at its last column.
struct View {
  int rows;
  int columns;
  int noteRow;  // -1 when the whole screen shows
};

View CurrentView() {
  bool known = terminal.rows > 0 && terminal.columns > 0;
  if (!known || (terminal.rows >= kScreenRows && terminal.columns >= kScreenColumns))
    return {kScreenRows, kScreenColumns, -1};
  return {std::min(terminal.rows - 1, kScreenRows), std::min(terminal.columns, kScreenColumns),
          terminal.rows - 1};
}

void ReadTerminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) size = {};
  terminal.rows = size.ws_row;
  terminal.columns = size.ws_col;
}

bool OnScreen(int row, int column) {
  return row >= 0 && row < kScreenRows && column >= 0 && column < kScreenColumns;
}

void ScrollUp() {
  std::memmove(&cells[0][0], &cells[1][0], sizeof(cells[0]) * (kScreenRows - 1));
  for (auto& cell : cells[kScreenRows - 1]) cell = {' ', kNormalAttribute};
}

void LineFeed() {
  ++cursorRow;
  if (cursorRow >= kScreenRows) {
    ScrollUp();
    cursorRow = kScreenRows - 1;
  }
}

void AppendNumber(std::string& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out += digits[--n];
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void MoveTerminalCursor(int row, int column) {
  if (terminal.row == row && terminal.column == column) return;
  terminal.out += "\x1b[";
  AppendNumber(terminal.out, row + 1);
  terminal.out += ';';
  AppendNumber(terminal.out, column + 1);
  terminal.out += 'H';
  terminal.row = row;
  terminal.column = column;
}

// 7 is the terminal's own normal video and 112 its reverse video, so the
// form looks right in any colour scheme; other attributes get ANSI colours.
void SetTerminalAttribute(uint8_t attribute) {
  if (terminal.attribute == attribute) return;
  terminal.attribute = attribute;
  if (attribute == kNormalAttribute) {
    terminal.out += "\x1b[0m";
    return;
  }
  if (attribute == kReverseAttribute) {
    terminal.out += "\x1b[0;7m";
    return;
  }
  terminal.out += "\x1b[0;";
  if (attribute & 0x80) terminal.out += "5;";
  AppendNumber(terminal.out, ((attribute & 0x08) ? 90 : 30) + kAnsiColour[attribute & 7]);
  terminal.out += ';';
  AppendNumber(terminal.out, 40 + kAnsiColour[(attribute >> 4) & 7]);
  terminal.out += 'm';
}

bool SameAttribute(int row, int from, int to, int attribute) {
  for (int c = from; c < to; ++c)
    if (cells[row][c].attribute != attribute) return false;
  return true;
}

void WriteToTerminal(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that is gone takes nothing more
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The terminal's last row, in reverse video: how large it is and how large it
// would have to be. Cut short of the last column, where the cursor can wait.
void AppendNote(int row) {
  std::string note = "Terminal ";
  AppendNumber(note, terminal.columns);
  note += 'x';
  AppendNumber(note, terminal.rows);
  note += ": Ventrix needs ";
  AppendNumber(note, kScreenColumns);
  note += 'x';
  AppendNumber(note, kScreenRows);
  note.resize(std::min(note.size(), static_cast<size_t>(terminal.columns - 1)));
  MoveTerminalCursor(row, 0);
  SetTerminalAttribute(kReverseAttribute);
  terminal.out += note;
  terminal.noteLength = static_cast<int>(note.size());
  terminal.column = terminal.noteLength;
}

}  // namespace

void ClearScreen() {
  for (auto& row : cells)
    for (auto& cell : row) cell = {' ', kNormalAttribute};
  terminal.clearPending = true;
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
    case 7:
      if (terminal.fd >= 0) ++terminal.bells;
      return;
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

void AttachScreenTerminal(int fd) {
  terminal.fd = fd;
  terminal.noteRow = -1;
  if (fd < 0) return;
  terminal.sizeStale = 1;
  // Room for drawing the whole screen, had while memory is plenty: a run
  // that ends for want of it must still show its message.
  try {
    terminal.out.reserve(kScreenRows * kScreenColumns * 16);
  } catch (const std::bad_alloc&) {
  }
}

void RequestScreenRepaint() { terminal.repaintRequested = 1; }

void NoteScreenResized() { terminal.sizeStale = 1; }

int ScreenNoteRow() { return terminal.noteRow; }

int LastDrawnRow() {
  for (int r = kScreenRows - 1; r >= 0; --r)
    for (const ScreenCell& cell : cells[r])
      if ((cell.character != ' ' && cell.character != 0) || cell.attribute != kNormalAttribute)
        return r;
  return -1;
}

namespace {

void ShowScreenOn(int fd) {
  clock_gettime(CLOCK_MONOTONIC, &terminal.lastShown);
  // A resized terminal keeps what it likes of the old picture: draw it anew.
  if (terminal.sizeStale) {
    terminal.sizeStale = 0;
    ReadTerminalSize(fd);
    terminal.clearPending = true;
  }
  if (terminal.repaintRequested) {
    terminal.repaintRequested = 0;
    terminal.clearPending = true;
  }
  View view = CurrentView();
  std::string& out = terminal.out;
  if (terminal.clearPending) {
    terminal.clearPending = false;
    // Autowrap off: a cell in the last column, the bottom-right one too,
    // never moves the terminal on to the next row or scrolls it.
    out += "\x1b[0m\x1b[?7l\x1b[H\x1b[2J";
    for (auto& row : terminal.shown)
      for (auto& cell : row) cell = {' ', kNormalAttribute};
    terminal.row = 0;
    terminal.column = 0;
    terminal.attribute = kNormalAttribute;
    terminal.noteRow = view.noteRow;
    if (view.noteRow >= 0) AppendNote(view.noteRow);
  }
  for (int r = 0; r < view.rows; ++r) {
    for (int c = 0; c < view.columns; ++c) {
      ScreenCell cell = cells[r][c];
      ScreenCell& shown = terminal.shown[r][c];
      if (cell.character == shown.character && cell.attribute == shown.attribute) continue;
      // A short run of unchanged cells in the same colours is cheaper to
      // write again than to jump over.
      if (terminal.row == r && terminal.column < c && c - terminal.column <= kMaxGapWritten &&
          SameAttribute(r, terminal.column, c, terminal.attribute)) {
        for (int g = terminal.column; g < c; ++g) AppendUtf8(out, kCp437[cells[r][g].character]);
        terminal.column = c;
      }
      MoveTerminalCursor(r, c);
      SetTerminalAttribute(cell.attribute);
      AppendUtf8(out, kCp437[cell.character]);
      shown = cell;
      // After the last column terminals differ on where the cursor waits.
      if (++terminal.column >= view.columns) terminal.row = terminal.column = -1;
    }
  }
  out.append(static_cast<size_t>(terminal.bells), '\a');
  terminal.bells = 0;
  int row = std::clamp(cursorRow, 0, kScreenRows - 1);
  int column = std::clamp(cursorColumn, 0, kScreenColumns - 1);
  // A cursor in a cell the terminal cannot show waits just after the note,
  // not on a cell of the screen where it is not.
  if (row >= view.rows || column >= view.columns) {
    row = view.noteRow;
    column = terminal.noteLength;
  }
  MoveTerminalCursor(row, column);
  WriteToTerminal(fd, out);
  out.clear();
}

}  // namespace

void ShowScreen() {
  int fd = terminal.fd;
  if (fd < 0) return;
  try {
    ShowScreenOn(fd);
  } catch (const std::bad_alloc&) {
    // Nothing was sent; the next showing draws every cell anew.
    terminal.out.clear();
    terminal.repaintRequested = 1;
  }
}

void ShowScreenSoon() {
  if (terminal.fd < 0) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long elapsed = (now.tv_sec - terminal.lastShown.tv_sec) * 1'000'000'000L +
                 (now.tv_nsec - terminal.lastShown.tv_nsec);
  if (elapsed >= kShowIntervalNs || terminal.sizeStale) ShowScreen();
}

char32_t Cp437ToUnicode(uint8_t character) { return kCp437[character]; }
