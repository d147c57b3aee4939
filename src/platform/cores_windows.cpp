// Windows: the processors of the process's affinity mask.
#include <windows.h>

#include <bit>
#include <cstdint>

#include "platform/cores.h"

int CountCores() {
  DWORD_PTR process = 0, system = 0;
  int cores = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    cores = std::popcount(static_cast<uint64_t>(process));
  if (cores <= 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    cores = static_cast<int>(info.dwNumberOfProcessors);
  }
  return cores > 0 ? cores : 1;
}

// Windows sets no such limit on a process of its own accord.
long long AddressSpaceLimit() { return 0; }
