// Outputs on a POSIX system without Linux's own help: every temporary is a
// named one, folders and holds are plain opens, and only the owner, group and
// mode of a replaced file are kept.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/text_output_posix.h"

int OpenUnnamedFile(int, int) { return -1; }

std::string UnnamedFileSource(int) { return ""; }

bool SyncFileData(int fd) { return fsync(fd) == 0; }

// Without a flush that is known to tell of every failed write, each file is
// synced alone.
bool GroupFlushHonoured(int) { return false; }

bool SyncFileSystem(int) { return false; }

bool FileWritesHeld(int) { return false; }

// No way to start the writing early here: the sync writes it all.
void StartFileWriteback(int, uint64_t, uint64_t) {}

int HoldFile(int folder, const std::string& name) {
  return openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenFolderStep(int folder, const char* name) {
#ifdef O_SEARCH
  const int search = O_SEARCH;
#else
  const int search = O_RDONLY;
#endif
  return openat(folder, name, search | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool CopyExtendedAttributes(int, const std::string&, int) { return true; }
