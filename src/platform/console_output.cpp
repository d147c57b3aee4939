#include "platform/console_output.h"

#include <new>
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
bool streamFailed = false;

void WriteStream(const char* data, size_t size) {
  if (size > 0 && !WriteConsoleStream(streamFd, data, size)) streamFailed = true;
}

// The block is had at the start: a run that ends for want of memory must
// still get its message out.
void ReserveBlock() {
  try {
    pending.reserve(kBlockSize);
  } catch (const std::bad_alloc&) {
  }
}

void Decide() {
  if (mode != ConsoleMode::kUndecided) return;
  mode = IsConsoleStream(kStandardOutput) ? ConsoleMode::kScreen : ConsoleMode::kStream;
  streamFd = kStandardOutput;
  ReserveBlock();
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
  // Never grown: what does not fit the block goes out at once.
  if (pending.size() + bytes.size() > pending.capacity()) {
    WriteStream(pending.data(), pending.size());
    pending.clear();
    if (bytes.size() > pending.capacity()) {
      WriteStream(bytes.data(), bytes.size());
      return;
    }
  }
  pending.append(bytes);
  if (pending.size() >= kBlockSize) {
    WriteStream(pending.data(), pending.size());
    pending.clear();
  }
}

bool ConsoleWriteFailed() { return streamFailed; }

bool ConsoleShowsScreen() {
  Decide();
  return mode == ConsoleMode::kScreen;
}

void ConsoleFlush() {
  if (!pending.empty()) {
    WriteStream(pending.data(), pending.size());
    pending.clear();
  }
  ShowScreen();
}

void SetConsoleOutput(bool toScreen, int fd) {
  ConsoleFlush();
  mode = toScreen ? ConsoleMode::kScreen : ConsoleMode::kStream;
  streamFd = fd;
  ReserveBlock();
}

void ResetConsoleOutput() {
  ConsoleFlush();
  mode = ConsoleMode::kUndecided;
  streamFd = kStandardOutput;
  streamFailed = false;
}
