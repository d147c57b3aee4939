// The limit on the address space (ulimit -v) on a POSIX system.
#include <sys/resource.h>

#include "platform/cores.h"

long long AddressSpaceLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<long long>(limit.rlim_cur);
}
