/*
 * Checks the arithmetic behind the processor count with tables of cases, and the count itself only
 * for its lower bound, since it depends on the machine.
 */
#include "platform/cores.h"

#include <gtest/gtest.h>

namespace {

TEST(CoresTest, QuotasInWholeProcessors) {
  struct Case {
    const char* quota;
    long long period;
    int cores;
  } cases[] = {
      {"max", 100000, 0},    {"-1", 100000, 0},    {"100000", 100000, 1},
      {"150000", 100000, 2}, {"50000", 100000, 1}, {"400000", 100000, 4},
      {"100000", 0, 0},      {"12ab", 100000, 0},  {"", 100000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CoresOfQuota(c.quota, c.period), c.cores) << c.quota << " / " << c.period;
}

TEST(CoresTest, CountsOnceAndAtLeastOne) {
  EXPECT_GE(UsableCores(), 1);
  // The second call returns the value kept by the first.
  EXPECT_EQ(UsableCores(), UsableCores());
  EXPECT_GE(CountCores(), 1);
}

TEST(CoresTest, AShortLimitOnTheAddressSpaceTakesNoHelpers) {
  struct Case {
    int cores;
    long long limit;
    int usable;
  };
  // The limit must be strictly below kHelpersAddressSpace to take the helpers away: one byte less
  // gives 1, the exact value leaves all 8. A limit of 0 means none.
  const Case cases[] = {{8, 0, 8},
                        {8, 100LL << 20, 1},
                        {8, kHelpersAddressSpace - 1, 1},
                        {8, kHelpersAddressSpace, 8},
                        {1, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(CoresWithin(c.cores, c.limit), c.usable) << c.cores << " " << c.limit;
}

}  // namespace
