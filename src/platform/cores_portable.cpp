// POSIX without Linux's affinity masks and control groups: the processors
// online.
#include <unistd.h>

#include "platform/cores.h"

int CountCores() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}
