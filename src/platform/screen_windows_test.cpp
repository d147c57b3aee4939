/*
 * Draws the screen model on a real console buffer and reads the result back through the console's
 * own functions. Each test opens a buffer of a chosen size, fills the model, attaches the buffer's
 * descriptor and calls ShowScreen, then compares glyphs, attributes and cursor. Attaching resets
 * the remembered window size, so the first showing takes the window's place and blanks what lies
 * around the screen. Without a console the tests are skipped.
 */
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"

namespace {

// A screen buffer of the console of the given window size, drawn on by the
// screen model and read back cell by cell; none without a console.
struct TestConsole {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Owns the handle once opened, so closing it closes the screen buffer too.
  int fd = -1;

  bool Open(int rows, int columns) {
    handle =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // The buffer as large as the window, so that the window is that size.
    SMALL_RECT tiny{0, 0, 0, 0};
    // A buffer cannot be made smaller than its window, so the window first shrinks to one cell.
    SetConsoleWindowInfo(handle, TRUE, &tiny);
    SetConsoleScreenBufferSize(handle, {static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
    // Corners are inclusive: 30 rows by 100 columns end at bottom 29 and right 99.
    SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    SetConsoleWindowInfo(handle, TRUE, &window);
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    return fd >= 0;
  }
  ~TestConsole() {
    // Detach before closing: the drawing code keeps the descriptor in a global that outlives this
    // object.
    AttachScreenTerminal(-1);
    if (fd >= 0) _close(fd);
  }
  int WindowRows() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(handle, &info);
    return info.srWindow.Bottom - info.srWindow.Top + 1;
  }
  CHAR_INFO Cell(int row, int column) const {
    CHAR_INFO cell{};
    SMALL_RECT region{static_cast<SHORT>(column), static_cast<SHORT>(row),
                      static_cast<SHORT>(column), static_cast<SHORT>(row)};
    ReadConsoleOutputW(handle, &cell, {1, 1}, {0, 0}, &region);
    return cell;
  }
  std::u16string Row(int row, int from, int count) const {
    std::u16string text;
    for (int c = from; c < from + count; ++c)
      text += static_cast<char16_t>(Cell(row, c).Char.UnicodeChar);
    return text;
  }
  // Given in buffer coordinates, which match the window's while it starts at (0, 0).
  COORD Cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(handle, &info);
    return info.dwCursorPosition;
  }
};

TEST(ScreenWindowsTest, CellsAreDrawnWithTheirGlyphsAndAttributes) {
  TestConsole console;
  if (!console.Open(30, 100)) GTEST_SKIP() << "no console (run in a terminal)";
  ClearScreen();
  SetCursor(6, 8);
  PutCharAttr(201, kNormalAttribute);  // the frame's corner
  SetCursor(9, 49);
  PutCharAttr('P', kReverseAttribute);
  SetCursor(24, 79);
  PutCharAttr(188, kNormalAttribute);
  SetCursor(9, 50);
  AttachScreenTerminal(console.fd);
  ShowScreen();
  // Byte 201 is drawn as U+2554 and byte 188 as U+255D, both double-line corners.
  EXPECT_EQ(console.Cell(6, 8).Char.UnicodeChar, 0x2554);
  EXPECT_EQ(console.Cell(6, 8).Attributes, kNormalAttribute);
  EXPECT_EQ(console.Cell(9, 49).Char.UnicodeChar, u'P');
  EXPECT_EQ(console.Cell(9, 49).Attributes, kReverseAttribute);
  EXPECT_EQ(console.Cell(24, 79).Char.UnicodeChar, 0x255D);
  // Beyond the screen the window is blank.
  EXPECT_EQ(console.Cell(26, 90).Char.UnicodeChar, u' ');
  EXPECT_EQ(console.Cursor().X, 50);
  EXPECT_EQ(console.Cursor().Y, 9);
  EXPECT_EQ(ScreenNoteRow(), -1);
}

TEST(ScreenWindowsTest, ASmallWindowShowsWhatFitsAndTheNote) {
  TestConsole console;
  if (!console.Open(20, 60)) GTEST_SKIP() << "no console (run in a terminal)";
  // Open does not check the resizing calls, so the size is read back before row 19 is expected to
  // hold the note.
  if (console.WindowRows() != 20) GTEST_SKIP() << "this console keeps its window size";
  ClearScreen();
  SetCursor(0, 0);
  PutCharAttr('A', kNormalAttribute);
  SetCursor(22, 5);  // below what the window shows
  AttachScreenTerminal(console.fd);
  ShowScreen();
  EXPECT_EQ(console.Cell(0, 0).Char.UnicodeChar, u'A');
  EXPECT_EQ(ScreenNoteRow(), 19);
  const std::string note = ScreenSizeNote(20, 60);
  EXPECT_EQ(console.Row(19, 0, static_cast<int>(note.size())),
            std::u16string(note.begin(), note.end()));
  EXPECT_EQ(console.Cell(19, 0).Attributes, kReverseAttribute);
  // The cursor waits just after the note.
  EXPECT_EQ(console.Cursor().Y, 19);
  // Row 22 is past the 20 rows shown, so ShowScreen puts the cursor on the note's row, at the
  // column equal to its length.
  EXPECT_EQ(console.Cursor().X, static_cast<SHORT>(note.size()));
}

}  // namespace
