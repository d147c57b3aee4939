// Linux: the affinity mask, capped by the container's processor quota.
#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/cores.h"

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

}  // namespace

int CountCores() {
  int cores = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  const int quota = QuotaCores();
  if (quota > 0 && quota < cores) cores = quota;
  return cores > 0 ? cores : 1;
}
