// Refuses files without a name, as a file system without them would (some
// network and FUSE ones): every open with O_TMPFILE fails with EOPNOTSUPP, so
// that outputs take their named temporaries. Loaded into the programs by the
// whole-program tests (LD_PRELOAD); the unit tests refuse such files through
// platform/text_output_testutil.h instead.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);

bool Refused(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// The mode argument, where the flags say there is one.
mode_t ModeOf(int flags, va_list arguments) {
  const bool withMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return withMode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// The open of the C library under that name, unless it asks for a file
// without a name.
int OpenUnlessUnnamed(const char* symbol, const char* path, int flags, mode_t mode) {
  if (Refused(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, symbol));
  return next(path, flags, mode);
}

int OpenAtUnlessUnnamed(const char* symbol, int folder, const char* path, int flags, mode_t mode) {
  if (Refused(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const OpenAt next = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, symbol));
  return next(folder, path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenUnlessUnnamed("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenUnlessUnnamed("open64", path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAtUnlessUnnamed("openat", folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAtUnlessUnnamed("openat64", folder, path, flags, mode);
}
