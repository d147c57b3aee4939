// Console output on POSIX: a terminal is the console; a file or pipe takes the
// bytes unchanged.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/console_output.h"

bool IsConsoleStream(int fd) {
  // A reader that went away must not end the run: the files matter.
  signal(SIGPIPE, SIG_IGN);
  return isatty(fd) != 0;
}

int ConsoleStreamColumns(int fd) {
  winsize size{};
  return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool WriteConsoleStream(int fd, const char* data, size_t size) {
  static bool brokenPipesIgnored = false;
  if (!brokenPipesIgnored) {
    brokenPipesIgnored = true;
    signal(SIGPIPE, SIG_IGN);
  }
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard output inherited in non-blocking mode: wait until it drains.
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n <= 0) return false;  // the files matter more: the run goes on
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void WriteErrorStream(std::string_view message) {
  while (!message.empty()) {
    const ssize_t n = write(STDERR_FILENO, message.data(), message.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    message.remove_prefix(static_cast<size_t>(n));
  }
}
