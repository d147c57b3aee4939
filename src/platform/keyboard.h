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
void SetKeyboardInput(int fd);
