/*
 * Checks, from inside a helper's work, that SIGINT and SIGTERM are blocked there, and that
 * starting the helper leaves the caller's own mask unchanged for both.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include "platform/helper_thread.h"

namespace {

TEST(HelperThreadTest, RunsTheWorkWithEverySignalBlockedAndLeavesTheCallersMaskAlone) {
  sigset_t before;
  // With a null new set, pthread_sigmask changes nothing and only reads the current mask.
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  bool ran = false, interruptBlocked = false, terminateBlocked = false;
  HelperThread thread = StartHelperThread([&] {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    interruptBlocked = sigismember(&mask, SIGINT) == 1;
    terminateBlocked = sigismember(&mask, SIGTERM) == 1;
    ran = true;
  });
  ASSERT_TRUE(thread.joinable());
  // The join must precede the checks: it makes the helper's writes to the plain bools visible
  // here.
  thread.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(interruptBlocked);
  EXPECT_TRUE(terminateBlocked);
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
  EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
}

}  // namespace
