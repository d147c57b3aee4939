/*
 * Holds UsableCores against the affinity mask, first as the process has it, then in a child cut
 * down to one processor. The child sets its mask before its first call, because the count is kept
 * from then on.
 */
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/cores.h"

namespace {

TEST(CoresTest, CountsAtMostTheProcessorsTheProcessMayUse) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_GE(UsableCores(), 1);
  EXPECT_LE(UsableCores(), CPU_COUNT(&set));
}

TEST(CoresTest, OneProcessorAllowedIsOne) {
  // In a child started afresh, so that the count taken there is its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        cpu_set_t set;
        sched_getaffinity(0, sizeof set, &set);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
          if (CPU_ISSET(cpu, &set)) {
            // Picks from the processors already allowed, as processor 0 need not be among them.
            CPU_SET(cpu, &one);
            break;
          }
        sched_setaffinity(0, sizeof one, &one);
        _exit(UsableCores() == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
