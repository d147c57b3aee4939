#include "platform/cores.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The quota of the container the process runs in, in whole processors, or 0
// when there is none or it cannot be read: cgroup v2 keeps it in cpu.max,
// v1 in two files of the cpu controller.
int QuotaCores() {
  std::string quota;
  long long period = 0;
  std::ifstream v2("/sys/fs/cgroup/cpu.max");
  if (v2 >> quota >> period) return CoresOfQuota(quota, period);
  std::ifstream v1Quota("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
  std::ifstream v1Period("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
  if (v1Quota >> quota && v1Period >> period) return CoresOfQuota(quota, period);
  return 0;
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

int CoresOfQuota(const std::string& quota, long long period) {
  if (period <= 0 || quota.empty()) return 0;
  long long microseconds = 0;
  try {
    size_t used = 0;
    microseconds = std::stoll(quota, &used);
    if (used != quota.size()) return 0;
  } catch (...) {
    return 0;  // "max", or not a number
  }
  if (microseconds <= 0) return 0;  // v1 writes -1 for no quota
  return static_cast<int>((microseconds + period - 1) / period);
}

int UsableCores() {
  static const int cores = CountCores();
  return cores;
}
