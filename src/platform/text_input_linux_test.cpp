#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/text_input.h"

namespace {

// /proc/self/mem opens as a regular file, but reading its first bytes fails.
TEST(TextInputTest, ReadErrorEndsTheInputAsFailedNotAsItsEnd) {
  for (bool prefetch : {false, true}) {
    SCOPED_TRACE(prefetch ? "prefetch thread" : "read here");
    TextInput input;
    ASSERT_TRUE(OpenTextInput(input, "/proc/self/mem"));
    // Recorded, for the reader to report itself in its turn.
    if (prefetch) StartBlockPrefetch(input);
    EXPECT_EQ(ReadTextChar(input), -1);
    EXPECT_TRUE(input.failed);
    CloseTextInput(input);
  }
}

}  // namespace
