// Loaded into ventrix-batch by the tests (LD_PRELOAD) to act at the exact
// moments around a group's flush:
// - VENTRIX_SYNCFS_FAILS=1: every flush of a whole file system (syncfs) fails
//   with EIO, as a disk that lost the writes would make it;
// - VENTRIX_AFTER_FLUSH=kill: the process is killed outright at the first
//   link or rename after a flush, before it is made (the moment between the
//   flush and the renames); =run runs the command VENTRIX_AFTER_FLUSH_RUN
//   there first, with the call held until it ends (say, to copy a disk image
//   as a power loss at that moment would leave it);
// - VENTRIX_SIGNAL_AT_RENAME=N:SIGNAL: at the N-th rename of the process the
//   signal is sent to the process, and the thread that renames goes no
//   further, so that nothing after that moment is put in place.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

using SyncFs = int (*)(int);
using RenameAt = int (*)(int, const char*, int, const char*);
using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned);
using LinkAt = int (*)(int, const char*, int, const char*, int);

std::atomic<bool> flushed{false};
std::atomic<bool> actedAfterFlush{false};
std::atomic<int> renames{0};

bool Is(const char* name, const char* value) {
  const char* set = getenv(name);
  return set != nullptr && strcmp(set, value) == 0;
}

// The moment between a flush and the first link or rename after it.
void AfterFlush() {
  if (!flushed.load() || actedAfterFlush.exchange(true)) return;
  if (Is("VENTRIX_AFTER_FLUSH", "kill")) raise(SIGKILL);
  if (Is("VENTRIX_AFTER_FLUSH", "run")) {
    const char* command = getenv("VENTRIX_AFTER_FLUSH_RUN");
    if (command == nullptr || system(command) != 0) _exit(99);
  }
}

// The signal goes to the process, where the thread that handles it ends the
// run; this thread waits for that end, doing nothing more.
void SignalAtRename() {
  const char* at = getenv("VENTRIX_SIGNAL_AT_RENAME");
  if (at == nullptr) return;
  char* rest = nullptr;
  const long when = strtol(at, &rest, 10);
  if (rest == nullptr || *rest != ':' || ++renames != when) return;
  kill(getpid(), static_cast<int>(strtol(rest + 1, nullptr, 10)));
  for (;;) pause();
}

template <typename Call>
Call Next(const char* symbol) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int syncfs(int fd) {
  flushed.store(true);
  if (Is("VENTRIX_SYNCFS_FAILS", "1")) {
    errno = EIO;
    return -1;
  }
  return Next<SyncFs>("syncfs")(fd);
}

extern "C" int renameat(int from, const char* name, int to, const char* newName) {
  AfterFlush();
  SignalAtRename();
  return Next<RenameAt>("renameat")(from, name, to, newName);
}

extern "C" int renameat2(int from, const char* name, int to, const char* newName, unsigned flags) {
  AfterFlush();
  SignalAtRename();
  return Next<RenameAt2>("renameat2")(from, name, to, newName, flags);
}

extern "C" int linkat(int from, const char* name, int to, const char* newName, int flags) {
  AfterFlush();
  return Next<LinkAt>("linkat")(from, name, to, newName, flags);
}
