// The screen model drawn on a terminal with its escape sequences, as UTF-8.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>
#include <string>

#include "platform/screen.h"

namespace {

// The firmware's colour numbers are blue-green-red; ANSI's are red-green-blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Keeps a flood of console text ("private stack full" on every push) from
// redrawing the terminal more often than the eye can follow.
constexpr long kShowIntervalNs = 30'000'000;

// Unchanged cells rewritten rather than skipped with a cursor move.
constexpr int kMaxGapWritten = 4;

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
  int row = -1;  // the terminal's cursor; -1 when not known
  int column = -1;
  int attribute = -1;  // the terminal's current colours; -1 when not known
  std::string out;
  timespec lastShown{};
};
Terminal terminal;

void ReadTerminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) size = {};
  terminal.rows = size.ws_row;
  terminal.columns = size.ws_col;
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
    if (CellAt(row, c).attribute != attribute) return false;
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
// would have to be.
void AppendNote(int row) {
  const std::string note = ScreenSizeNote(terminal.rows, terminal.columns);
  MoveTerminalCursor(row, 0);
  SetTerminalAttribute(kReverseAttribute);
  terminal.out += note;
  terminal.noteLength = static_cast<int>(note.size());
  terminal.column = terminal.noteLength;
}

}  // namespace

void AttachScreenTerminal(int fd) {
  terminal.fd = fd;
  terminal.noteRow = -1;
  TakeScreenBells();  // rung while nothing showed the screen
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

namespace {

void ShowScreenOn(int fd) {
  clock_gettime(CLOCK_MONOTONIC, &terminal.lastShown);
  // A resized terminal keeps what it likes of the old picture: draw it anew.
  if (terminal.sizeStale) {
    terminal.sizeStale = 0;
    ReadTerminalSize(fd);
    terminal.clearPending = true;
  }
  if (TakeScreenCleared()) terminal.clearPending = true;
  if (terminal.repaintRequested) {
    terminal.repaintRequested = 0;
    terminal.clearPending = true;
  }
  ScreenView view = VisibleScreen(terminal.rows, terminal.columns);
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
      ScreenCell cell = CellAt(r, c);
      ScreenCell& shown = terminal.shown[r][c];
      if (cell.character == shown.character && cell.attribute == shown.attribute) continue;
      // A short run of unchanged cells in the same colours is cheaper to
      // write again than to jump over.
      if (terminal.row == r && terminal.column < c && c - terminal.column <= kMaxGapWritten &&
          SameAttribute(r, terminal.column, c, terminal.attribute)) {
        for (int g = terminal.column; g < c; ++g)
          AppendUtf8(out, Cp437ToUnicode(CellAt(r, g).character));
        terminal.column = c;
      }
      MoveTerminalCursor(r, c);
      SetTerminalAttribute(cell.attribute);
      AppendUtf8(out, Cp437ToUnicode(cell.character));
      shown = cell;
      // After the last column terminals differ on where the cursor waits.
      if (++terminal.column >= view.columns) terminal.row = terminal.column = -1;
    }
  }
  out.append(static_cast<size_t>(TakeScreenBells()), '\a');
  int row = std::clamp(CursorRow(), 0, kScreenRows - 1);
  int column = std::clamp(CursorColumn(), 0, kScreenColumns - 1);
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
