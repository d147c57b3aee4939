#include "platform/console_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <string>

#include "platform/screen.h"

namespace {

enum class ConsoleMode { kUndecided, kScreen, kStream };

// Redirected output is written in blocks this large; its bytes matter, not
// the chunking.
constexpr size_t kBlockSize = 8192;

ConsoleMode mode = ConsoleMode::kUndecided;
int streamFd = STDOUT_FILENO;
std::string pending;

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
  // A reader that went away must not end the run: the files matter.
  signal(SIGPIPE, SIG_IGN);
  mode = isatty(STDOUT_FILENO) ? ConsoleMode::kScreen : ConsoleMode::kStream;
  streamFd = STDOUT_FILENO;
  ReserveBlock();
}

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(streamFd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard output inherited in non-blocking mode: wait until it drains.
      pollfd p{streamFd, POLLOUT, 0};
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n <= 0) return;  // the messages are for the user; the files matter
    data += n;
    size -= static_cast<size_t>(n);
  }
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
    WriteAll(pending.data(), pending.size());
    pending.clear();
    if (bytes.size() > pending.capacity()) {
      WriteAll(bytes.data(), bytes.size());
      return;
    }
  }
  pending.append(bytes);
  if (pending.size() >= kBlockSize) {
    WriteAll(pending.data(), pending.size());
    pending.clear();
  }
}

bool ConsoleShowsScreen() {
  Decide();
  return mode == ConsoleMode::kScreen;
}

void ConsoleFlush() {
  if (!pending.empty()) {
    WriteAll(pending.data(), pending.size());
    pending.clear();
  }
  ShowScreen();
}

void SetConsoleOutput(bool toScreen, int fd) {
  ConsoleFlush();
  signal(SIGPIPE, SIG_IGN);
  mode = toScreen ? ConsoleMode::kScreen : ConsoleMode::kStream;
  streamFd = fd;
  ReserveBlock();
}

void ResetConsoleOutput() {
  ConsoleFlush();
  mode = ConsoleMode::kUndecided;
  streamFd = STDOUT_FILENO;
}
