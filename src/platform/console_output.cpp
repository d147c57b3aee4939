#include "platform/console_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

std::string pending;

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the messages are for the user; the files matter
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void ConsoleWrite(std::string_view bytes) {
  pending.append(bytes);
  if (pending.size() >= 512) ConsoleFlush();
}

void ConsoleFlush() {
  WriteAll(pending.data(), pending.size());
  pending.clear();
}
