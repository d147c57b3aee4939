#include "platform/keyboard.h"

#include <cstddef>

namespace {

// The bytes of an escape sequence come together; a lone Escape key is
// followed by nothing for longer than this.
constexpr int kEscapeWaitMs = 50;

constexpr int kTimedOut = -1;
constexpr int kEnded = -2;

constexpr uint8_t kUp = 72, kDown = 80, kRight = 77, kLeft = 75;
constexpr uint8_t kHome = 71, kEnd = 79, kPageUp = 73, kPageDown = 81;
constexpr uint8_t kInsert = 82, kDelete = 83, kF1 = 59, kF6 = 64, kF11 = 133, kF12 = 134;
constexpr uint8_t kBackTab = 15;

struct Keyboard {
  int fd = 0;  // standard input
  unsigned char buffer[4096];
  size_t position = 0;
  size_t length = 0;
  bool ended = false;
  int pushedBack[2];         // bytes read while looking for a sequence,
  int pushedCount = 0;       // handed out again last in, first out
  bool afterReturn = false;  // the last key was a carriage return
};
Keyboard keyboard;

// The next byte, or kTimedOut when none came within timeoutMs (< 0: no limit),
// or kEnded at the end of input.
int NextByte(int timeoutMs) {
  if (keyboard.pushedCount > 0) return keyboard.pushedBack[--keyboard.pushedCount];
  if (keyboard.position < keyboard.length) return keyboard.buffer[keyboard.position++];
  if (keyboard.ended) return kEnded;
  int n = ReadKeyBytes(keyboard.fd, keyboard.buffer, sizeof keyboard.buffer, timeoutMs);
  if (n == 0) return kTimedOut;
  if (n < 0) {
    keyboard.ended = true;  // end of file, or a terminal that hung up
    return kEnded;
  }
  keyboard.position = 1;
  keyboard.length = static_cast<size_t>(n);
  return keyboard.buffer[0];
}

void PushBack(int byte) {
  if (keyboard.pushedCount < 2) keyboard.pushedBack[keyboard.pushedCount++] = byte;
}

bool IsFinalByte(int byte) { return byte >= 0x40 && byte <= 0x7E; }

// The key of ESC O x: the arrows, Home, End and F1 to F4.
uint8_t Ss3Scan(int final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return static_cast<uint8_t>(kF1 + (final - 'P'));
    default: return 0;
  }
}

// The key of ESC [ params final; modifiers (";5" for Ctrl...) do not change it.
uint8_t CsiScan(int firstParam, int final) {
  if (final == 'Z') return kBackTab;
  if (final != '~') return Ss3Scan(final);
  switch (firstParam) {
    case 1:
    case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4:
    case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<uint8_t>(kF1 + (firstParam - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<uint8_t>(kF6 + (firstParam - 17));
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

// The rest of ESC [ from its first byte on, read whole; the scan code of its
// key, or 0.
uint8_t ReadCsi(int byte) {
  if (byte == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to E.
    int final = NextByte(kEscapeWaitMs);
    return (final >= 'A' && final <= 'E') ? static_cast<uint8_t>(kF1 + (final - 'A')) : 0;
  }
  int firstParam = 0;
  bool inFirst = true;
  while (byte >= 0 && !IsFinalByte(byte)) {
    if (byte < 0x20 || byte > 0x7E) {
      PushBack(byte);  // not part of a sequence: it is the next key
      return 0;
    }
    if (inFirst && byte >= '0' && byte <= '9') {
      if (firstParam < 1000) firstParam = firstParam * 10 + (byte - '0');
    } else {
      inFirst = false;
    }
    byte = NextByte(kEscapeWaitMs);
  }
  return byte < 0 ? 0 : CsiScan(firstParam, byte);
}

KeyPress DecodeEscape() {
  constexpr KeyPress kEscape{27, 1};
  int introducer = NextByte(kEscapeWaitMs);
  if (introducer != '[' && introducer != 'O') {
    if (introducer >= 0) PushBack(introducer);
    return kEscape;
  }
  int first = NextByte(kEscapeWaitMs);
  bool sequence = introducer == '[' ? first >= 0x20 && first <= 0x7E : IsFinalByte(first);
  if (!sequence) {
    // Escape pressed before '[' or 'O' (or before a key that cannot go on a
    // sequence): each is a key of its own.
    if (first >= 0) PushBack(first);
    PushBack(introducer);
    return kEscape;
  }
  if (introducer == 'O') return {0, Ss3Scan(first)};
  return {0, ReadCsi(first)};
}

}  // namespace

bool WaitForKey(KeyPress& key) {
  if (keyboard.pushedCount == 0 && keyboard.position >= keyboard.length && !keyboard.ended) {
    // A console that gives key events rather than bytes.
    const int got = ReadConsoleKey(keyboard.fd, key);
    if (got != 0) {
      if (got < 0) keyboard.ended = true;
      return got > 0;
    }
  }
  int byte = NextByte(-1);
  if (keyboard.afterReturn) {
    keyboard.afterReturn = false;
    if (byte == '\n') byte = NextByte(-1);
  }
  if (byte == kEnded) return false;
  switch (byte) {
    case '\r':
      keyboard.afterReturn = true;
      key = {13, 28};
      return true;
    case '\n': key = {13, 28}; return true;
    case 8:
    case 127: key = {8, 14}; return true;
    case 27: key = DecodeEscape(); return true;
    default: key = {static_cast<uint8_t>(byte), 0}; return true;
  }
}

void SetKeyboardInput(int fd) {
  keyboard = Keyboard{};
  keyboard.fd = fd;
}
