/*
 * The POSIX form of the shared helpers, on plain pipes and alarm, whose signal ends the test
 * program by default.
 */
#include <fcntl.h>
#include <unistd.h>

#include "tests/system_testutil.h"

bool OpenTestPipe(int fds[2]) { return pipe(fds) == 0; }

std::string ReadWaitingBytes(int fd) {
  int flags = fcntl(fd, F_GETFL);
  // An empty pipe now makes read fail instead of waiting while a writer is open.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  fcntl(fd, F_SETFL, flags);
  return bytes;
}

std::string WithLineFeeds(std::string bytes) { return bytes; }

void LimitTestTime(int seconds) { alarm(static_cast<unsigned>(seconds)); }
