#include "platform/console_output.h"

#include <string>

#include "platform/screen.h"

namespace {

enum class ConsoleMode { kUndecided, kScreen, kStream };

// Redirected output is written in blocks this large; its bytes matter, not
// the chunking.
constexpr size_t kBlockSize = 8192;

ConsoleMode mode = ConsoleMode::kUndecided;
constexpr int kStandardOutput = 1;
int streamFd = kStandardOutput;
std::string pending;

void Decide() {
  if (mode != ConsoleMode::kUndecided) return;
  mode = IsConsoleStream(kStandardOutput) ? ConsoleMode::kScreen : ConsoleMode::kStream;
  streamFd = kStandardOutput;
}

// The console as the text screen had it: a line feed goes to the start of the
// next row and a tab to the next multiple of 8; the rest is teletype output.
void ConsoleByte(uint8_t byte) {
  if (byte == '\n') {
    PutCharTeletype('\r');
    PutCharTeletype('\n');
  } else if (byte == '\t') {
    int row = CursorRow();
    int column = CursorColumn();
    if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
    do {
      PutCharTeletype(' ');
    } while (CursorColumn() % 8 != 0);
  } else {
    PutCharTeletype(byte);
  }
}

}  // namespace

void ConsoleWrite(std::string_view bytes) {
  Decide();
  if (mode == ConsoleMode::kScreen) {
    for (char c : bytes) ConsoleByte(static_cast<uint8_t>(c));
    ShowScreenSoon();
    return;
  }
  pending.append(bytes);
  if (pending.size() >= kBlockSize) {
    WriteConsoleStream(streamFd, pending.data(), pending.size());
    pending.clear();
  }
}

bool ConsoleShowsScreen() {
  Decide();
  return mode == ConsoleMode::kScreen;
}

void ConsoleFlush() {
  if (!pending.empty()) {
    WriteConsoleStream(streamFd, pending.data(), pending.size());
    pending.clear();
  }
  ShowScreen();
}

void SetConsoleOutput(bool toScreen, int fd) {
  ConsoleFlush();
  mode = toScreen ? ConsoleMode::kScreen : ConsoleMode::kStream;
  streamFd = fd;
}

void ResetConsoleOutput() {
  ConsoleFlush();
  mode = ConsoleMode::kUndecided;
  streamFd = kStandardOutput;
}
