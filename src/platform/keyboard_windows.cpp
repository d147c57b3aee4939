// Keys on Windows: key events from a console, read as the PC's keyboard gave
// them; bytes from a pipe or file, decoded as on POSIX.
#include <io.h>
#include <windows.h>

#include "platform/console_output.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

// The PC's scan codes of the keys that give character 0.
uint8_t ExtendedScan(uint16_t virtualKey) {
  switch (virtualKey) {
    case VK_UP: return 72;
    case VK_DOWN: return 80;
    case VK_LEFT: return 75;
    case VK_RIGHT: return 77;
    case VK_HOME: return 71;
    case VK_END: return 79;
    case VK_PRIOR: return 73;
    case VK_NEXT: return 81;
    case VK_INSERT: return 82;
    case VK_DELETE: return 83;
    case VK_F11: return 133;
    case VK_F12: return 134;
    default:
      if (virtualKey >= VK_F1 && virtualKey <= VK_F10)
        return static_cast<uint8_t>(59 + (virtualKey - VK_F1));
      return 0;
  }
}

bool IsModifierOnly(uint16_t virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN: return true;
    default: return false;
  }
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A key held down comes as one event with a repeat count.
struct Repeat {
  KeyPress key{};
  int left = 0;
};
Repeat repeat;

}  // namespace

bool KeyOfConsoleEvent(bool keyDown, uint16_t virtualKey, uint16_t, char16_t character,
                       uint32_t controlState, KeyPress& key) {
  if (!keyDown) {
    // A character typed as Alt and digits on the keypad comes as Alt is let go.
    if (virtualKey != VK_MENU || character == 0) return false;
    const int byte = UnicodeToCp437(character);
    key = {static_cast<uint8_t>(byte >= 0 ? byte : '?'), 0};
    return true;
  }
  switch (virtualKey) {
    case VK_RETURN: key = {13, 28}; return true;
    case VK_BACK: key = {8, 14}; return true;
    case VK_ESCAPE: key = {27, 1}; return true;
    case VK_TAB:
      key = (controlState & SHIFT_PRESSED) ? KeyPress{0, 15} : KeyPress{9, 15};
      return true;
    default: break;
  }
  if (IsModifierOnly(virtualKey)) return false;
  // The keypad's digits with Num Lock on have a character; its arrows not.
  if (const uint8_t scan = ExtendedScan(virtualKey); scan != 0 && character == 0) {
    key = {0, scan};
    return true;
  }
  // A dead key, or a key without a character: nothing typed yet.
  if (character == 0) return false;
  const int byte = UnicodeToCp437(character);
  key = {static_cast<uint8_t>(byte >= 0 ? byte : '?'), 0};
  return true;
}

int ReadConsoleKey(int fd, KeyPress& key) {
  HANDLE handle = HandleOf(fd);
  DWORD mode;
  if (!GetConsoleMode(handle, &mode)) return 0;
  if (repeat.left > 0) {
    --repeat.left;
    key = repeat.key;
    return 1;
  }
  for (;;) {
    // Whatever the user is to answer shows first; a resize shows it anew.
    ConsoleFlush();
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(handle, &record, 1, &got) || got == 0) return -1;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      NoteScreenResized();
      continue;
    }
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    if (!KeyOfConsoleEvent(event.bKeyDown != 0, event.wVirtualKeyCode, event.wVirtualScanCode,
                           static_cast<char16_t>(event.uChar.UnicodeChar), event.dwControlKeyState,
                           key))
      continue;
    if (event.bKeyDown && event.wRepeatCount > 1) repeat = {key, event.wRepeatCount - 1};
    return 1;
  }
}

int ReadKeyBytes(int fd, unsigned char* into, int size, int timeoutMs) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  if (timeoutMs < 0) {
    ConsoleFlush();
  } else if (GetFileType(handle) == FILE_TYPE_PIPE) {
    // A pipe is waited on for a while; a file has its bytes at once.
    DWORD ready = 0;
    for (int waited = 0; PeekNamedPipe(handle, nullptr, 0, nullptr, &ready, nullptr) && ready == 0;
         ++waited) {
      if (waited >= timeoutMs) return 0;
      Sleep(1);
    }
  }
  DWORD got = 0;
  if (!ReadFile(handle, into, static_cast<DWORD>(size), &got, nullptr) || got == 0) return -1;
  return static_cast<int>(got);
}
