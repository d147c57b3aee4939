// Loaded into ventrix by the tests (LD_PRELOAD) to change what a path names at
// an exact moment: at the first sync of a file, the moment between making a
// temporary and putting it in place, the link VENTRIX_FLIP_LINK is swapped in
// one step for one to VENTRIX_FLIP_TO; with VENTRIX_FLIP_THEN_KILL=1 the
// process is then killed outright.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

using Sync = int (*)(int);

std::atomic<bool> flipped{false};

void FlipOnce() {
  const char* link = getenv("VENTRIX_FLIP_LINK");
  const char* to = getenv("VENTRIX_FLIP_TO");
  if (link == nullptr || to == nullptr || flipped.exchange(true)) return;
  const std::string fresh = std::string(link) + ".flip";
  if (symlink(to, fresh.c_str()) != 0 || rename(fresh.c_str(), link) != 0) _exit(99);
  const char* kill = getenv("VENTRIX_FLIP_THEN_KILL");
  if (kill != nullptr && kill[0] == '1') raise(SIGKILL);
}

int SyncAfterFlip(const char* symbol, int fd) {
  FlipOnce();
  const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, symbol));
  return next(fd);
}

}  // namespace

extern "C" int fdatasync(int fd) { return SyncAfterFlip("fdatasync", fd); }

extern "C" int fsync(int fd) { return SyncAfterFlip("fsync", fd); }
