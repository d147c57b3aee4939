#include "keywords/block_stack.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console_output.h"

namespace {

class BlockStackTest : public testing::Test {
 protected:
  void SetUp() override { ResetBlockStack(); }
};

TEST_F(BlockStackTest, FiftyPushesFitAndTheFiftyFirstIsDroppedWithAMessage) {
  ConsoleFlush();
  testing::internal::CaptureStdout();
  for (int i = 1; i <= 50; ++i) PushBlock(static_cast<BlockCode>(i));
  ConsoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  PushBlock(BlockCode{99});
  PushBlock(BlockCode{98});
  ConsoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "private stack full\nprivate stack full\n");
  EXPECT_EQ(BlockStackCount(), 50);
  EXPECT_EQ(PopBlock(), BlockCode{50});
  EXPECT_EQ(PopBlock(), BlockCode{49});
}

// The process keeps the count of the messages written, so that the run can
// name it where the screen drew over them; counted ones are not written.
TEST_F(BlockStackTest, WrittenMessagesAreCountedAndCountedOnesAreNot) {
  for (int i = 1; i <= 50; ++i) PushBlock(static_cast<BlockCode>(i));
  ConsoleFlush();
  testing::internal::CaptureStdout();
  const int64_t before = StackMessagesWritten();
  PushBlock(BlockCode{1});
  int64_t counted = 0;
  CountStackMessages(&counted);
  PushBlock(BlockCode{2});
  PushBlock(BlockCode{3});
  CountStackMessages(nullptr);
  EXPECT_EQ(StackMessagesWritten(), before + 1);
  ReportStackMessages(counted);
  ConsoleFlush();
  EXPECT_EQ(StackMessagesWritten(), before + 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "private stack full\nprivate stack full\nprivate stack full\n");
}

TEST_F(BlockStackTest, PopOfAnEmptyStackGivesMinusThreeAndKeepsItEmpty) {
  EXPECT_EQ(PopBlock(), kPopEmpty);
  EXPECT_EQ(PopBlock(), kPopEmpty);
  EXPECT_EQ(BlockStackCount(), 0);
  PushBlock(BlockCode{12});
  EXPECT_EQ(BlockStackCount(), 1);
  EXPECT_EQ(PeekBlock(1), BlockCode{12});
}

TEST_F(BlockStackTest, PeekLooksDownFromTheTopWithoutChangingAnything) {
  PushBlock(BlockCode{0});
  EXPECT_EQ(PeekBlock(1), BlockCode{0});
  EXPECT_EQ(PeekBlock(2), kPeekTooDeep);
  PushBlock(BlockCode{92});
  EXPECT_EQ(PeekBlock(1), BlockCode{92});
  EXPECT_EQ(PeekBlock(2), BlockCode{0});
  EXPECT_EQ(PeekBlock(3), kPeekTooDeep);
  EXPECT_EQ(PeekBlock(0), kPeekTooDeep);
  EXPECT_EQ(PeekBlock(-1), kPeekTooDeep);
  EXPECT_EQ(BlockStackCount(), 2);
  EXPECT_EQ(PopBlock(), BlockCode{92});
  EXPECT_EQ(PopBlock(), BlockCode{0});
}

TEST_F(BlockStackTest, ResetEmptiesAndTheFillValueNeverShows) {
  PushBlock(BlockCode{2});
  PushBlock(BlockCode{12});
  ResetBlockStack();
  EXPECT_EQ(BlockStackCount(), 0);
  EXPECT_EQ(PopBlock(), kPopEmpty);
  EXPECT_EQ(PeekBlock(1), kPeekTooDeep);
  PushBlock(BlockCode{6});
  EXPECT_EQ(PeekBlock(2), kPeekTooDeep);
  EXPECT_EQ(PopBlock(), BlockCode{6});
}

}  // namespace
