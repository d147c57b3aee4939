#include "platform/cores.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The quota of a cgroup v2 container in whole processors (rounded up), or 0
// when there is none or it cannot be read.
int QuotaCores() {
  std::ifstream file("/sys/fs/cgroup/cpu.max");
  std::string quota;
  long long period = 0;
  if (!(file >> quota >> period) || quota == "max" || period <= 0) return 0;
  long long microseconds = 0;
  try {
    microseconds = std::stoll(quota);
  } catch (...) {
    return 0;
  }
  if (microseconds <= 0) return 0;
  return static_cast<int>((microseconds + period - 1) / period);
}

int CountCores() {
  int cores = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  const int quota = QuotaCores();
  if (quota > 0 && quota < cores) cores = quota;
  return cores > 0 ? cores : 1;
}

}  // namespace

int UsableCores() {
  static const int cores = CountCores();
  return cores;
}
