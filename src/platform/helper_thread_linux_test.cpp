#include <pthread.h>

#include <gtest/gtest.h>

#include "platform/helper_thread.h"

namespace {

// A helper's stack is what helpers need, not the main thread's limit, which
// would cost every helper 8 MB of address space.
TEST(HelperThreadLinuxTest, HelpersGetTheirOwnStackSize) {
  size_t size = 0;
  std::thread thread = StartHelperThread([&] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(thread.joinable());
  thread.join();
  EXPECT_EQ(size, kHelperThreadStack);
}

}  // namespace
