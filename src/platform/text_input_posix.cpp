// The source file on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text_input.h"

bool OpenInputFile(const std::string& name, int& fd, size_t& size) {
  fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A directory opens read-only without an error, so it is refused here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    fd = -1;
    return false;
  }
  // Zero also stands for a pipe or device, whose length is not known ahead.
  size = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  return true;
}

long long ReadInputFile(int fd, char* into, size_t size) {
  for (;;) {
    ssize_t n = read(fd, into, size);
    if (n >= 0) return n;
    // A signal that came before any byte was read only repeats the call.
    if (errno != EINTR) return -1;
  }
}

void CloseInputFile(int fd) { close(fd); }
