#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "tests/screen_testutil.h"

namespace {

// A small VT100 of a given size that understands what the screen sends:
// cursor addressing, erase display, colours, UTF-8, autowrap on and off with
// the deferred wrap after the last column, and scrolling at the bottom.
struct FakeTerminal {
  static constexpr int kMaxRows = 40, kMaxColumns = 100;
  int columns, rows;
  char32_t glyph[kMaxRows][kMaxColumns];
  uint8_t attribute[kMaxRows][kMaxColumns];
  int row = 0, column = 0;
  bool pendingWrap = false;
  bool autowrap = true;
  int fg = -1, bg = -1;
  bool reverse = false, blink = false;
  int bells = 0, clears = 0;
  int scrolls = 0;   // rows pushed off the top
  int pastEdge = 0;  // characters sent after the last column, places asked past the edge
  std::string unknown;

  explicit FakeTerminal(int columns = kMaxColumns, int rows = 30) : columns(columns), rows(rows) {
    Erase();
  }

  void Erase() {
    for (auto& r : glyph)
      for (auto& g : r) g = U'.';  // what was there before
    for (auto& r : attribute)
      for (auto& a : r) a = 0;
  }

  // As an emulator does: what stood in the kept area stays, the rest is
  // whatever it shows there.
  void Resize(int newColumns, int newRows) {
    for (int r = 0; r < kMaxRows; ++r)
      for (int c = 0; c < kMaxColumns; ++c)
        if (r >= std::min(rows, newRows) || c >= std::min(columns, newColumns)) glyph[r][c] = U'.';
    columns = newColumns;
    rows = newRows;
    row = std::min(row, rows - 1);
    column = std::min(column, columns - 1);
    pendingWrap = false;
  }

  static int ToCga(int ansi) {
    constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kMap[ansi];
  }

  uint8_t CurrentAttribute() const {
    if (fg < 0 && bg < 0 && !blink) return reverse ? kReverseAttribute : kNormalAttribute;
    int f = fg < 0 ? 7 : fg, b = bg < 0 ? 0 : bg;
    return static_cast<uint8_t>((ToCga(f & 7) | (f & 8)) | (ToCga(b) << 4) | (blink ? 0x80 : 0));
  }

  void Sgr(const std::vector<int>& params) {
    for (int p : params) {
      if (p == 0)
        fg = bg = -1, reverse = blink = false;
      else if (p == 7)
        reverse = true;
      else if (p == 5)
        blink = true;
      else if (p >= 30 && p <= 37)
        fg = p - 30;
      else if (p >= 90 && p <= 97)
        fg = p - 90 + 8;
      else if (p >= 40 && p <= 47)
        bg = p - 40;
      else
        unknown += "sgr" + std::to_string(p) + " ";
    }
  }

  void LineFeed() {
    if (row < rows - 1) {
      ++row;
      return;
    }
    ++scrolls;
    for (int r = 0; r + 1 < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        glyph[r][c] = glyph[r + 1][c];
        attribute[r][c] = attribute[r + 1][c];
      }
    for (int c = 0; c < columns; ++c) glyph[rows - 1][c] = U' ';
  }

  void Put(char32_t c) {
    if (pendingWrap) {
      ++pastEdge;
      if (autowrap) {
        pendingWrap = false;
        column = 0;
        LineFeed();
      }
    }
    glyph[row][column] = c;
    attribute[row][column] = CurrentAttribute();
    if (column == columns - 1)
      pendingWrap = true;
    else
      ++column;
  }

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i += 2;
        bool privateMode = i < bytes.size() && bytes[i] == '?';
        if (privateMode) ++i;
        std::vector<int> params;
        int value = 0;
        bool any = false;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
          if (bytes[i] == ';') {
            params.push_back(any ? value : 0);
            value = 0;
            any = false;
          } else {
            value = value * 10 + (bytes[i] - '0');
            any = true;
          }
          ++i;
        }
        if (any || !params.empty()) params.push_back(any ? value : 0);
        char final = i < bytes.size() ? bytes[i++] : '?';
        if (privateMode) {
          if (params == std::vector<int>{7} && (final == 'h' || final == 'l'))
            autowrap = final == 'h';
          else
            unknown += std::string("private ") + final + " ";
        } else if (final == 'H') {
          int r = params.size() > 0 && params[0] > 0 ? params[0] - 1 : 0;
          int c = params.size() > 1 && params[1] > 0 ? params[1] - 1 : 0;
          if (r >= rows || c >= columns) ++pastEdge;
          row = std::min(r, rows - 1);
          column = std::min(c, columns - 1);
          pendingWrap = false;
        } else if (final == 'J' && params.size() == 1 && params[0] == 2) {
          ++clears;
          for (auto& r : glyph)
            for (auto& g : r) g = U' ';
          for (auto& r : attribute)
            for (auto& a : r) a = CurrentAttribute();
        } else if (final == 'm') {
          Sgr(params.empty() ? std::vector<int>{0} : params);
        } else {
          unknown += std::string("csi ") + final + " ";
        }
      } else if (b == 7) {
        ++bells;
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        unknown += "ctl" + std::to_string(b) + " ";
        ++i;
      } else {
        char32_t c;
        int extra;
        if (b < 0x80)
          c = b, extra = 0;
        else if (b < 0xE0)
          c = b & 0x1F, extra = 1;
        else
          c = b & 0x0F, extra = 2;
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
        i += 1 + extra;
        Put(c);
      }
    }
  }
};

class ScreenDrawingTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    AttachScreenTerminal(fds[1]);
  }
  void TearDown() override {
    AttachScreenTerminal(-1);
    close(fds[0]);
    close(fds[1]);
  }
  // Everything the screen sent to the terminal since the last call.
  std::string Sent() {
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
      all.append(buffer, static_cast<size_t>(n));
    return all;
  }
  void ExpectTerminalShowsModel(const FakeTerminal& t) {
    EXPECT_EQ(t.unknown, "");
    EXPECT_EQ(t.pastEdge, 0);
    EXPECT_EQ(t.scrolls, 0);
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenColumns; ++c) {
        ScreenCell cell = CellAt(r, c);
        ASSERT_EQ(t.glyph[r][c], Cp437ToUnicode(cell.character)) << r << "," << c;
        ASSERT_EQ(t.attribute[r][c], cell.attribute) << r << "," << c;
      }
    EXPECT_EQ(t.row, std::min(std::max(CursorRow(), 0), kScreenRows - 1));
    EXPECT_EQ(t.column, std::min(std::max(CursorColumn(), 0), kScreenColumns - 1));
  }
  int fds[2];
};

TEST_F(ScreenDrawingTest, TheTerminalShowsTheModelCellForCell) {
  FakeTerminal t, narrow(kScreenColumns, kScreenRows);
  ClearScreen();
  // Every character, with normal, reverse and coloured attributes, and the
  // last column of each row (where terminals wait to wrap).
  const uint8_t attributes[] = {kNormalAttribute, kReverseAttribute, 0x1E, 0x8F, 0x4A};
  for (int b = 0; b < 256; ++b) {
    SetCursor(b / 64, (b % 64) + 16);
    PutCharAttr(static_cast<uint8_t>(b), attributes[b % 5]);
  }
  for (int r = 5; r < kScreenRows; ++r) {
    SetCursor(r, 79);
    PutCharAttr(static_cast<uint8_t>(176 + r), attributes[r % 5]);
  }
  SetCursor(9, 49);
  PutCharTeletype('P');
  SetCursor(9, 100);  // a long name's echo: nothing drawn there
  PutCharTeletype('Q');
  ShowScreen();
  std::string first = Sent();
  t.Feed(first);
  narrow.Feed(first);
  EXPECT_EQ(t.clears, 1);
  ExpectTerminalShowsModel(t);
  ExpectTerminalShowsModel(narrow);
  // The area outside the 80 by 25 screen was cleared and stays blank.
  EXPECT_EQ(t.glyph[27][90], U' ');
  EXPECT_EQ(t.glyph[5][85], U' ');

  // Later changes go out as changes only.
  SetCursor(7, 10);
  PutCharAttr('V', kNormalAttribute);
  SetCursor(24, 79);
  PutCharTeletype('\x07');
  ShowScreen();
  std::string change = Sent();
  EXPECT_LT(change.size(), 40u) << change;
  t.Feed(change);
  narrow.Feed(change);
  EXPECT_EQ(t.bells, 1);
  EXPECT_EQ(t.clears, 1);
  ExpectTerminalShowsModel(t);
  ExpectTerminalShowsModel(narrow);

  // Nothing changed: at most the cursor moves.
  ShowScreen();
  EXPECT_EQ(Sent(), "");
}

TEST_F(ScreenDrawingTest, ScrollingAndClearingReachTheTerminal) {
  FakeTerminal t;
  FillDistinct();
  ShowScreen();
  t.Feed(Sent());
  ExpectTerminalShowsModel(t);
  SetCursor(24, 79);
  PutCharTeletype('!');
  PutCharTeletype('\n');
  ShowScreen();
  t.Feed(Sent());
  ExpectTerminalShowsModel(t);
  ClearScreen();
  SetCursor(23, 50);
  ShowScreen();
  t.Feed(Sent());
  EXPECT_EQ(t.clears, 2);
  ExpectTerminalShowsModel(t);
}

TEST_F(ScreenDrawingTest, RepaintRedrawsEverythingOverWhatTheShellLeft) {
  FillDistinct();
  ShowScreen();
  Sent();
  FakeTerminal t;  // the shell wrote all over the terminal
  RequestScreenRepaint();
  ShowScreen();
  t.Feed(Sent());
  EXPECT_EQ(t.clears, 1);
  ExpectTerminalShowsModel(t);
}

TEST_F(ScreenDrawingTest, NothingIsDrawnWithoutATerminal) {
  AttachScreenTerminal(-1);
  FillDistinct();
  PutCharTeletype(7);
  ShowScreen();
  EXPECT_EQ(Sent(), "");
}

// The screen drawn on a pseudo-terminal, whose size the test sets as a
// window would.
class SizedScreenTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Non-blocking: output the test does not read in time is lost, and fails
    // the test instead of hanging it.
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  }
  void TearDown() override {
    AttachScreenTerminal(-1);
    close(slave);
    close(master);
  }
  void SetSize(int columns, int rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  }
  // Everything sent since the last call. The pseudo-terminal hands it on a
  // moment later, in order: read up to a mark sent after it.
  std::string Sent() {
    const std::string mark = "\x01mark\x01";
    EXPECT_EQ(write(slave, mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
    std::string all;
    pollfd p{master, POLLIN, 0};
    char buffer[65536];
    while (all.find(mark) == std::string::npos && poll(&p, 1, 5000) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(all.substr(all.size() - std::min(all.size(), mark.size())), mark);
    all.resize(all.size() - std::min(all.size(), mark.size()));
    return all;
  }
  int master = -1;
  int slave = -1;
};

// Every cell tells its row and column apart from its neighbours', so a cell
// drawn in the wrong place shows.
void FillByPlace() {
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      SetCursor(r, c);
      PutCharAttr(static_cast<uint8_t>('A' + (r + c) % 26),
                  c % 7 == 0 ? kReverseAttribute : kNormalAttribute);
    }
}

// The terminal shows the cells that fit above its last row, cut at its last
// column, and the note on its last row; or, when it is large enough, the
// whole screen in its top-left corner.
void ExpectTerminalShowsWhatFits(const FakeTerminal& t, const std::string& note, int cursorRow,
                                 int cursorColumn) {
  EXPECT_EQ(t.unknown, "");
  EXPECT_EQ(t.pastEdge, 0) << "drawn past the last column or row";
  EXPECT_EQ(t.scrolls, 0);
  int noteRow = note.empty() ? -1 : t.rows - 1;
  for (int r = 0; r < t.rows; ++r)
    for (int c = 0; c < t.columns; ++c) {
      char32_t glyph = U' ';
      uint8_t attribute = kNormalAttribute;
      if (r == noteRow) {
        if (c < static_cast<int>(note.size())) glyph = note[c], attribute = kReverseAttribute;
      } else if (r < kScreenRows && c < kScreenColumns) {
        glyph = Cp437ToUnicode(CellAt(r, c).character);
        attribute = CellAt(r, c).attribute;
      }
      ASSERT_EQ(t.glyph[r][c], glyph) << t.columns << "x" << t.rows << " at " << r << "," << c;
      if (glyph != U' ') {
        ASSERT_EQ(t.attribute[r][c], attribute) << r << "," << c;
      }
    }
  EXPECT_EQ(t.row, cursorRow) << t.columns << "x" << t.rows;
  EXPECT_EQ(t.column, cursorColumn) << t.columns << "x" << t.rows;
}

TEST_F(SizedScreenTest, ASmallTerminalShowsWhatFitsAndTheNote) {
  struct Case {
    int columns, rows;
    int cursorRow, cursorColumn;  // in the screen
    const char* note;             // "" when the whole screen shows
    int shownRow, shownColumn;    // the terminal's cursor
  };
  const Case cases[] = {
      {60, 18, 9, 49, "Terminal 60x18: Ventrix needs 80x25", 9, 49},
      {60, 18, 23, 0, "Terminal 60x18: Ventrix needs 80x25", 17, 35},  // cursor hidden
      {60, 18, 16, 59, "Terminal 60x18: Ventrix needs 80x25", 16, 59},
      {60, 18, 9, 60, "Terminal 60x18: Ventrix needs 80x25", 17, 35},
      {80, 24, 22, 79, "Terminal 80x24: Ventrix needs 80x25", 22, 79},
      {79, 25, 24, 0, "Terminal 79x25: Ventrix needs 80x25", 24, 35},
      {100, 20, 5, 79, "Terminal 100x20: Ventrix needs 80x25", 5, 79},
      {60, 40, 24, 10, "Terminal 60x40: Ventrix needs 80x25", 24, 10},
      {20, 5, 2, 3, "Terminal 20x5: Vent", 2, 3},  // the note cut short of the last column
      {20, 5, 4, 3, "Terminal 20x5: Vent", 4, 19},
      {80, 25, 24, 79, "", 24, 79},  // the bottom-right cell drawn without a scroll
      {90, 30, 24, 79, "", 24, 79},
  };
  for (const Case& c : cases) {
    SetSize(c.columns, c.rows);
    AttachScreenTerminal(slave);
    FakeTerminal t(c.columns, c.rows);
    ClearScreen();
    FillByPlace();
    SetCursor(c.cursorRow, c.cursorColumn);
    ShowScreen();
    t.Feed(Sent());
    EXPECT_EQ(t.clears, 1);
    EXPECT_FALSE(t.autowrap);
    ExpectTerminalShowsWhatFits(t, c.note, c.shownRow, c.shownColumn);
    EXPECT_EQ(ScreenNoteRow(), *c.note ? c.rows - 1 : -1);

    // Changes go out only where they show; the echo of a key in a cell that
    // does not show moves nothing.
    for (int r : {0, c.rows - 2, c.rows - 1, kScreenRows - 1})
      for (int col : {0, c.columns - 1, kScreenColumns - 1}) {
        SetCursor(r, col);
        PutCharAttr('#', kNormalAttribute);
      }
    SetCursor(c.cursorRow, c.cursorColumn);
    PutCharTeletype('*');
    SetCursor(c.cursorRow, c.cursorColumn);
    ShowScreen();
    t.Feed(Sent());
    EXPECT_EQ(t.clears, 1);
    ExpectTerminalShowsWhatFits(t, c.note, c.shownRow, c.shownColumn);
  }
}

TEST_F(SizedScreenTest, AResizeDrawsEverythingAnewAtTheNewSize) {
  const int sizes[][2] = {{80, 25}, {60, 18}, {100, 30}, {60, 18}, {80, 25}};
  FakeTerminal t(sizes[0][0], sizes[0][1]);
  SetSize(sizes[0][0], sizes[0][1]);
  AttachScreenTerminal(slave);
  FillByPlace();
  SetCursor(9, 49);
  ShowScreen();
  t.Feed(Sent());
  for (int i = 1; i < 5; ++i) {
    int columns = sizes[i][0], rows = sizes[i][1];
    SetSize(columns, rows);
    t.Resize(columns, rows);
    NoteScreenResized();
    // Right after a drawing, which would otherwise hold a flood of console
    // text back for a moment.
    ShowScreenSoon();
    t.Feed(Sent());
    EXPECT_EQ(t.clears, i + 1);
    bool small = columns < kScreenColumns || rows < kScreenRows;
    std::string note = small ? "Terminal " + std::to_string(columns) + "x" + std::to_string(rows) +
                                   ": Ventrix needs 80x25"
                             : "";
    ExpectTerminalShowsWhatFits(t, note, 9, 49);
  }
}

TEST_F(SizedScreenTest, ATerminalOfUnknownSizeShowsTheWholeScreen) {
  SetSize(0, 0);
  AttachScreenTerminal(slave);
  FakeTerminal t;
  FillByPlace();
  SetCursor(24, 79);
  ShowScreen();
  t.Feed(Sent());
  ExpectTerminalShowsWhatFits(t, "", 24, 79);
  EXPECT_EQ(ScreenNoteRow(), -1);
}

}  // namespace
