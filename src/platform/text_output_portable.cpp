// Outputs on a POSIX system without Linux's files without a name: every
// temporary is a named one.
#include <fcntl.h>
#include <unistd.h>

#include <string>

std::string UnnamedFileSource(int) { return ""; }

int OpenUnnamedFile(const std::string&) { return -1; }

bool SyncFileData(int fd) { return fsync(fd) == 0; }

// No way to start the writing early here: the sync writes it all.
void StartFileWriteback(int, uint64_t, uint64_t) {}

int HoldFile(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
}
