#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/allocator.h"

namespace {

// The arenas the allocator has, as it reports them.
int ArenaCount() {
  char* report = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&report, &size);
  if (stream == nullptr) return -1;
  malloc_info(0, stream);
  std::fclose(stream);
  const std::string text(report, size);
  std::free(report);
  int count = 0;
  for (size_t at = text.find("<heap nr="); at != std::string::npos;
       at = text.find("<heap nr=", at + 1))
    ++count;
  return count;
}

// Four threads allocating at once, each on its first allocation.
int ArenasAfterFourThreads() {
  std::latch allAllocated(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      void* block = std::malloc(256);
      allAllocated.arrive_and_wait();
      std::free(block);
    });
  for (std::thread& thread : threads) thread.join();
  return ArenaCount();
}

// Under a limit on the address space every thread shares the first arena;
// without one, threads keep arenas of their own, which allocate faster.
TEST(AllocatorLinuxTest, ArenasAreBoundOnlyUnderALimitOnTheAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator has no such arenas";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer's allocator has no such arenas";
#endif
#endif
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  const bool limited = limit.rlim_cur != RLIM_INFINITY;
  // In a child started afresh, whose allocator has made no arena yet.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!limited) {
          limit.rlim_cur = std::min(rlim_t{4} << 30, limit.rlim_max);
          if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
        }
        BoundAllocatorArenas();
        _exit(ArenasAfterFourThreads());
      },
      testing::ExitedWithCode(1), "");
  if (!limited) {
    EXPECT_EXIT(
        {
          BoundAllocatorArenas();
          _exit(ArenasAfterFourThreads() > 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
