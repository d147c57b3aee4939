// The source file on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text_input.h"

bool OpenInputFile(FolderHandle folder, const std::string& name, bool regularOnly,
                   InputFile& file) {
  const int at = folder == kNoFolder ? AT_FDCWD : static_cast<int>(folder);
  // Without waiting: a FIFO or a device that took a found source's place
  // must not hold the run.
  const int fd = openat(at, name.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
  if (fd < 0) {
    file.error = errno;
    return false;
  }
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (!known || S_ISDIR(st.st_mode) || (regularOnly && !S_ISREG(st.st_mode))) {
    file.error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    close(fd);
    return false;
  }
  // A regular file takes no notice of O_NONBLOCK: it is left on.
  file.fd = fd;
  file.size = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  file.permissions = S_ISREG(st.st_mode) ? static_cast<int>(st.st_mode & 07777) : -1;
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

bool NamesStandardInput(const std::string& name) {
  struct stat link, named, input;
  return lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
         stat(name.c_str(), &named) == 0 && fstat(0, &input) == 0 && named.st_dev == input.st_dev &&
         named.st_ino == input.st_ino;
}
