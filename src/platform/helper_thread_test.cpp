#include "platform/helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

namespace {

// The places that start helpers keep them in members, arrays and vectors:
// the one thread stays joinable through every move until it is joined.
TEST(HelperThreadTest, OneThreadStaysJoinableThroughMovesUntilItIsJoined) {
  std::atomic<int> runs{0};
  HelperThread started = StartHelperThread([&] { ++runs; });
  ASSERT_TRUE(started.joinable());
  HelperThread moved(std::move(started));
  EXPECT_FALSE(started.joinable());
  EXPECT_TRUE(moved.joinable());
  HelperThread held[2];
  held[1] = std::move(moved);
  EXPECT_FALSE(moved.joinable());
  EXPECT_FALSE(held[0].joinable());
  EXPECT_TRUE(held[1].joinable());
  held[1].join();
  EXPECT_FALSE(held[1].joinable());
  EXPECT_EQ(runs.load(), 1);
  held[1].join();  // joined already: nothing to wait for
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
