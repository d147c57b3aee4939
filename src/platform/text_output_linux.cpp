// Linux's own help for outputs: files without a name (O_TMPFILE), given their
// name through /proc, and a hold on a file that asks no permission.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

std::string UnnamedFileSource(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file without a name in the directory, or -1 where the file system has
// none (or refuses one). It is given its name through its /proc entry, since
// linking the descriptor itself takes a privilege; that entry must lead back
// to it, or the finished file could never be put in place.
int OpenUnnamedFile(const std::string& directory) {
  int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat viaProc, own;
  if (stat(UnnamedFileSource(fd).c_str(), &viaProc) != 0 || fstat(fd, &own) != 0 ||
      viaProc.st_dev != own.st_dev || viaProc.st_ino != own.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SyncFileData(int fd) { return fdatasync(fd) == 0; }

// Only a start: a failure here is met again by the sync.
void StartFileWriteback(int fd, uint64_t offset, uint64_t size) {
  sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

// A reference to the file at the path that keeps it from being freed, and
// needs no permission on it nor opens it as a device would be opened.
int HoldFile(const std::string& path) {
  return open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}
