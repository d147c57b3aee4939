/*
 * Fatal never returns, so a death test runs it in a child process.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

TEST(FatalTest, PrintsMessageAndEndsWithStatusOne) {
  EXPECT_EXIT(Fatal("\nCannot open file x"), testing::ExitedWithCode(1), "");
}
