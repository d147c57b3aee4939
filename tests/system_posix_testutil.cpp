/*
 * Pipe and descriptor helpers for the tests, on POSIX calls. ReadWaitingBytes takes what has
 * already arrived, while ReadAllBytes blocks until end of file or an error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tests/system_testutil.h"

bool OpenTestPipe(int fds[2]) { return pipe(fds) == 0; }

std::string ReadWaitingBytes(int fd) {
  int flags = fcntl(fd, F_GETFL);
  // With O_NONBLOCK an empty pipe makes read fail at once instead of waiting; the old flags go
  // back afterwards because duplicates of the descriptor share them.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  fcntl(fd, F_SETFL, flags);
  return bytes;
}

std::string ReadAllBytes(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteAllBytes(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // write may take only part of the bytes, so the next round starts at the rest.
    done += static_cast<size_t>(n);
  }
  return true;
}

void CloseTestDescriptor(int fd) { close(fd); }

std::string WithLineFeeds(std::string bytes) { return bytes; }

void LimitTestTime(int seconds) { alarm(static_cast<unsigned>(seconds)); }
