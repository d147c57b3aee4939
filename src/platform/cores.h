// How many processors the run may use, for deciding whether helper threads
// pay: on a single one they only add hand-overs to the same work.
#pragma once

#include <string>

// The processors this process may run on, at least 1, counted once by
// CountCores; 1 under a limit on the address space shorter than
// kHelpersAddressSpace, where a helper thread's buffers could make a run fail
// that fits the limit alone.
int UsableCores();

// The shortest limit on the address space under which runs take helper
// threads: so large that what the helpers add to a run never decides whether
// it fits.
constexpr long long kHelpersAddressSpace = 4LL << 30;

// The processors for a run with this many and this limit on the address
// space in bytes (0 for none).
int CoresWithin(int cores, long long addressSpaceLimit);

// The limit on the address space in bytes, 0 for none; one per system part
// (cores_posix.cpp, cores_windows.cpp).
long long AddressSpaceLimit();

// The processors counted afresh, at least 1; one per system part. Linux
// (cores_linux.cpp): the affinity mask, capped by a container's processor
// quota (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us). Other POSIX systems
// (cores_portable.cpp): the processors online. Windows (cores_windows.cpp):
// the process's affinity mask.
int CountCores();

// Whole processors a quota of `quota` microseconds a `period` gives, rounded
// up; 0 for no quota ("max", -1) or one that cannot be read.
int CoresOfQuota(const std::string& quota, long long period);
