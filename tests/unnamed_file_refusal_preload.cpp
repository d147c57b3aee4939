// Loaded into ventrix by the tests (LD_PRELOAD) to refuse it files without a
// name, as a file system without them would (some network and FUSE ones):
// every open with O_TMPFILE fails with EOPNOTSUPP, so the whole program takes
// its named temporaries.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using Open = int (*)(const char*, int, ...);

// The open of the C library under that name, unless it asks for a file
// without a name.
int OpenUnlessUnnamed(const char* symbol, const char* path, int flags, va_list arguments) {
  const bool refused = (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode =
      (flags & O_CREAT) != 0 || refused ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  if (refused) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, symbol));
  return next(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = OpenUnlessUnnamed("open", path, flags, arguments);
  va_end(arguments);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = OpenUnlessUnnamed("open64", path, flags, arguments);
  va_end(arguments);
  return fd;
}
