// Keys from standard input, decoded into the firmware's character and scan
// codes (arrows are character 0 with scans 72, 80, 77, 75).
#pragma once

#include <cstdint>

struct KeyPress {
  uint8_t charCode;
  uint8_t scanCode;
};

// Waits for the next key. Returns false when standard input has ended.
bool WaitForKey(KeyPress& key);
