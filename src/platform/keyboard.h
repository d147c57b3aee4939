// Keys from standard input, decoded into the firmware's character and scan
// codes (arrows are character 0 with scans 72, 80, 77, 75).
#pragma once

#include <cstdint>

struct KeyPress {
  uint8_t charCode;
  uint8_t scanCode;
};

// Waits for the next key. Returns false when standard input has ended. The
// terminal is brought up to date first, and again at once when it is resized
// or the program is continued after a stop while the wait goes on.
//
// Carriage return, line feed and the pair CR LF are each one Enter (13); a
// line feed right after a carriage return is skipped only when the next key
// is asked for, so nothing waits after the last Enter. 127 and 8 are
// Backspace (8). Terminal escape sequences become character 0 with the PC
// scan code of the key (0 for keys the PC had not); an Escape followed within
// 50 ms by nothing, or by a byte other than '[' or 'O', is Escape (27).
bool WaitForKey(KeyPress& key);

// Reads the keys from fd instead of standard input, from a fresh start (tests).
// A C-runtime descriptor (on Windows one over a HANDLE, from _open_osfhandle).
void SetKeyboardInput(int fd);

// For WaitForKey, from the system parts (keyboard_posix.cpp,
// keyboard_windows.cpp):

// Reads the key bytes fd has into `into`: how many; 0 when none came within
// timeoutMs; -1 at the end of the input. With timeoutMs < 0 it waits as long
// as it takes, the screen shown, and shown anew at once on a resize.
int ReadKeyBytes(int fd, unsigned char* into, int size, int timeoutMs);

// Where fd is a console that gives key events rather than bytes (Windows),
// waits for the next key press: 1 with the key, -1 at the end of the input.
// 0 where fd gives bytes.
int ReadConsoleKey(int fd, KeyPress& key);

// The key press of one console key event (Windows): false for events that
// are no key press of their own (a key let go, Shift or Ctrl alone, the Alt
// of an Alt+number). virtualKey is the Windows VK_ code; character is the
// layout's UTF-16 unit (0 for none).
bool KeyOfConsoleEvent(bool keyDown, uint16_t virtualKey, uint16_t scanCode, char16_t character,
                       uint32_t controlState, KeyPress& key);
