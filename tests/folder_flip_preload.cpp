// Loaded into ventrix by the tests (LD_PRELOAD) to change what a path names at
// an exact moment: at the first sync of a file, the moment between making a
// temporary and putting it in place, the link VENTRIX_FLIP_LINK is swapped in
// one step for one to VENTRIX_FLIP_TO; with VENTRIX_FLIP_THEN_KILL=1 the
// process is then killed outright. With VENTRIX_FLIP_AT_OPEN=SUFFIX the swap
// comes instead at the first open of a name ending in SUFFIX, before it is
// opened (for ventrix-batch: once its walk is done, as the first source is
// opened); with VENTRIX_FLIP_ASIDE=1 what VENTRIX_FLIP_LINK names (a folder)
// is first moved aside to that name with ".real" after it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

using Sync = int (*)(int);
using OpenAt = int (*)(int, const char*, int, ...);

std::atomic<bool> flipped{false};

// As the C library asks: a mode comes only with a file to be made.
bool NeedsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

bool Set(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] == '1';
}

void FlipOnce() {
  const char* link = getenv("VENTRIX_FLIP_LINK");
  const char* to = getenv("VENTRIX_FLIP_TO");
  if (link == nullptr || to == nullptr || flipped.exchange(true)) return;
  if (Set("VENTRIX_FLIP_ASIDE") && rename(link, (std::string(link) + ".real").c_str()) != 0)
    _exit(99);
  const std::string fresh = std::string(link) + ".flip";
  if (symlink(to, fresh.c_str()) != 0 || rename(fresh.c_str(), link) != 0) _exit(99);
  if (Set("VENTRIX_FLIP_THEN_KILL")) raise(SIGKILL);
}

int SyncAfterFlip(const char* symbol, int fd) {
  if (getenv("VENTRIX_FLIP_AT_OPEN") == nullptr) FlipOnce();
  const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, symbol));
  return next(fd);
}

int OpenAtAfterFlip(const char* symbol, int folder, const char* name, int flags, mode_t mode) {
  const char* suffix = getenv("VENTRIX_FLIP_AT_OPEN");
  if (suffix != nullptr) {
    const size_t length = strlen(name), wanted = strlen(suffix);
    if (length >= wanted && strcmp(name + length - wanted, suffix) == 0) FlipOnce();
  }
  const OpenAt next = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, symbol));
  return next(folder, name, flags, mode);
}

}  // namespace

extern "C" int fdatasync(int fd) { return SyncAfterFlip("fdatasync", fd); }

extern "C" int fsync(int fd) { return SyncAfterFlip("fsync", fd); }

extern "C" int openat(int folder, const char* name, int flags, ...) {
  va_list more;
  va_start(more, flags);
  const mode_t mode = NeedsMode(flags) ? va_arg(more, mode_t) : 0;
  va_end(more);
  return OpenAtAfterFlip("openat", folder, name, flags, mode);
}

extern "C" int openat64(int folder, const char* name, int flags, ...) {
  va_list more;
  va_start(more, flags);
  const mode_t mode = NeedsMode(flags) ? va_arg(more, mode_t) : 0;
  va_end(more);
  return OpenAtAfterFlip("openat64", folder, name, flags, mode);
}
