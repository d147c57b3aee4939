#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/text_input.h"

namespace {

// /proc/self/mem opens as a regular file, but reading its first bytes fails.
TEST(TextInputDeathTest, ReadErrorIsNotEndOfInput) {
  TextInput input;
  ASSERT_TRUE(OpenTextInput(input, "/proc/self/mem"));
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ReadTextChar(input);
      },
      testing::ExitedWithCode(1), "\nCannot read file /proc/self/mem");
  CloseTextInput(input);
}

TEST(TextInputDeathTest, ReadErrorOnThePrefetchThreadComesInItsTurn) {
  TextInput input;
  ASSERT_TRUE(OpenTextInput(input, "/proc/self/mem"));
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        StartBlockPrefetch(input);
        ReadTextChar(input);
      },
      testing::ExitedWithCode(1), "\nCannot read file /proc/self/mem");
  // Recorded instead, for a reader that reports it later itself.
  input.deferFaults = true;
  StartBlockPrefetch(input);
  EXPECT_EQ(ReadTextChar(input), -1);
  EXPECT_TRUE(input.failed);
  CloseTextInput(input);
}

}  // namespace
