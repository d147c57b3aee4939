#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/console_output.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

struct Event {
  bool keyDown;
  uint16_t virtualKey;
  char16_t character;
  uint32_t controlState;
};

TEST(KeyboardWindowsTest, KeyEventsBecomeThePcsKeyPresses) {
  struct Case {
    Event event;
    bool key;
    uint8_t charCode;
    uint8_t scanCode;
  } cases[] = {
      {{true, 'A', u'a', 0}, true, 'a', 0},
      {{true, 'A', u'A', SHIFT_PRESSED}, true, 'A', 0},
      {{true, VK_RETURN, u'\r', 0}, true, 13, 28},
      {{true, VK_BACK, u'\b', 0}, true, 8, 14},
      {{true, VK_ESCAPE, 27, 0}, true, 27, 1},
      {{true, VK_TAB, u'\t', 0}, true, 9, 15},
      {{true, VK_TAB, 0, SHIFT_PRESSED}, true, 0, 15},
      {{true, VK_UP, 0, ENHANCED_KEY}, true, 0, 72},
      {{true, VK_DOWN, 0, ENHANCED_KEY}, true, 0, 80},
      {{true, VK_LEFT, 0, ENHANCED_KEY}, true, 0, 75},
      {{true, VK_RIGHT, 0, ENHANCED_KEY}, true, 0, 77},
      {{true, VK_HOME, 0, 0}, true, 0, 71},
      {{true, VK_DELETE, 0, ENHANCED_KEY}, true, 0, 83},
      {{true, VK_F1, 0, 0}, true, 0, 59},
      {{true, VK_F10, 0, 0}, true, 0, 68},
      {{true, VK_F12, 0, 0}, true, 0, 134},
      // The keypad with Num Lock on types its digits.
      {{true, VK_NUMPAD8, u'8', 0}, true, '8', 0},
      // A layout's letters are code page 437 bytes: e acute, u umlaut.
      {{true, VK_OEM_1, u'\u00e9', 0}, true, 130, 0},
      {{true, VK_OEM_1, u'\u00fc', 0}, true, 129, 0},
      // AltGr with the layout's character.
      {{true, 'Q', u'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED}, true, '@', 0},
      // Ctrl and a letter is its control code.
      {{true, 'P', 16, LEFT_CTRL_PRESSED}, true, 16, 0},
      // A character code page 437 lacks shows as a question mark.
      {{true, 'E', u'\u20ac', RIGHT_ALT_PRESSED}, true, '?', 0},
      // No key press of their own.
      {{false, 'A', u'a', 0}, false, 0, 0},
      {{true, VK_SHIFT, 0, SHIFT_PRESSED}, false, 0, 0},
      {{true, VK_CONTROL, 0, LEFT_CTRL_PRESSED}, false, 0, 0},
      {{true, VK_OEM_7, 0, 0}, false, 0, 0},  // a dead key waiting for its letter
      // Alt and keypad digits: the character comes as Alt is let go.
      {{false, VK_MENU, u'\u2554', 0}, true, 201, 0},
  };
  for (const Case& c : cases) {
    KeyPress key{99, 99};
    const bool got = KeyOfConsoleEvent(c.event.keyDown, c.event.virtualKey, 0, c.event.character,
                                       c.event.controlState, key);
    EXPECT_EQ(got, c.key) << "virtual key " << c.event.virtualKey;
    if (!got || !c.key) continue;
    EXPECT_EQ(key.charCode, c.charCode) << "virtual key " << c.event.virtualKey;
    EXPECT_EQ(key.scanCode, c.scanCode) << "virtual key " << c.event.virtualKey;
  }
}

INPUT_RECORD KeyRecord(bool down, uint16_t virtualKey, char16_t character, int repeat = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = static_cast<WORD>(repeat);
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(character);
  return record;
}

// The console's own input, read as the form reads it: the events the console
// queues come out as key presses, a held key as often as it repeated, with
// the releases and a resize in between passed over.
TEST(KeyboardWindowsTest, ConsoleInputRecordsAreReadAsKeyPresses) {
  HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console (run in a terminal)";
  FlushConsoleInputBuffer(input);
  INPUT_RECORD resize{};
  resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
  resize.Event.WindowBufferSizeEvent.dwSize = {80, 25};
  std::vector<INPUT_RECORD> records = {
      KeyRecord(true, 'P', u'p'),
      KeyRecord(false, 'P', u'p'),
      resize,
      KeyRecord(true, VK_LEFT, 0, 2),
      KeyRecord(true, VK_SHIFT, 0),
      KeyRecord(true, VK_RETURN, u'\r'),
  };
  DWORD written = 0;
  ASSERT_TRUE(
      WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
  ASSERT_EQ(written, records.size());
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(input), 0);
  ASSERT_GE(fd, 0);
  SetConsoleOutput(false, 2);
  SetKeyboardInput(fd);
  const KeyPress expected[] = {{'p', 0}, {0, 75}, {0, 75}, {13, 28}};
  for (const KeyPress& want : expected) {
    KeyPress key{};
    ASSERT_TRUE(WaitForKey(key));
    EXPECT_EQ(key.charCode, want.charCode);
    EXPECT_EQ(key.scanCode, want.scanCode);
  }
  SetKeyboardInput(0);
  ResetConsoleOutput();
  _close(fd);
}

}  // namespace
