/*
 * Works out how many processors a run may use from a quota, an address space limit and the
 * system's count.
 */
#include "platform/cores.h"

#include <string>

int CoresOfQuota(const std::string& quota, long long period) {
  if (period <= 0 || quota.empty()) return 0;
  long long microseconds = 0;
  try {
    size_t used = 0;
    microseconds = std::stoll(quota, &used);
    // For "12ab" stoll gives 12 with used at 2 of 4 characters, so trailing text is refused.
    if (used != quota.size()) return 0;
  } catch (...) {
    return 0;  // "max", or not a number
  }
  if (microseconds <= 0) return 0;  // v1 writes -1 for no quota
  // Rounds up: 150000 over 100000 is 249999 / 100000 = 2.
  return static_cast<int>((microseconds + period - 1) / period);
}

int CoresWithin(int cores, long long addressSpaceLimit) {
  return addressSpaceLimit > 0 && addressSpaceLimit < kHelpersAddressSpace ? 1 : cores;
}

int UsableCores() {
  static const int cores = CoresWithin(CountCores(), AddressSpaceLimit());
  return cores;
}
