// What a helper thread costs in address space, on Linux with the GNU C
// library: a stack sized to the helpers' need instead of the main thread's
// limit (8 MB by default), and, under a limit on the address space, no
// allocator arena of its own (each reserves 64 MB), so that a run that fits a
// limit on one processor fits it with threads too.
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include "platform/helper_thread.h"

void BoundHelperThreadMemory() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, kHelperThreadStack) == 0)
      pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}
