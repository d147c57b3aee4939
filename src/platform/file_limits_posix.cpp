/*
 * Raises the soft limit on open descriptors towards the hard one, and works out how many may still
 * be opened by probing the low descriptor numbers.
 */
#include <fcntl.h>
#include <sys/resource.h>

#include "platform/file_limits.h"

namespace {

// The descriptors a process starts with lie low: those beyond this are not
// looked for.
constexpr int kLookedAt = 1024;

}  // namespace

void RaiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kMostOpenFiles : limit.rlim_max;
  if (wanted > static_cast<rlim_t>(kMostOpenFiles)) wanted = kMostOpenFiles;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int OpenFilesLeft() {
  rlimit limit;
  long most = kMostOpenFiles;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(most))
    most = static_cast<long>(limit.rlim_cur);
  int open = 0;
  // F_GETFD fails on a number that is not open: with a limit of 256 and descriptors 0 to 2 open,
  // 256 numbers are probed and 253 is returned.
  for (int fd = 0; fd < kLookedAt && fd < most; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++open;
  return static_cast<int>(most) - open;
}
