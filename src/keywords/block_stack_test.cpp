/*
 * Checks the limits of a block stack: what a push beyond fifty, a pop of nothing and a peek out of
 * range each give. The fixture resets a stack before each test, which then pushes known codes and
 * reads them back through pops, peeks and the count. Pops change what later lines see, so the
 * order of the checks matters.
 */
#include "keywords/block_stack.h"

#include <gtest/gtest.h>

namespace {

class BlockStackTest : public testing::Test {
 protected:
  void SetUp() override { ResetBlockStack(stack); }
  BlockStack stack;
};

TEST_F(BlockStackTest, FiftyPushesFitAndTheFiftyFirstIsDroppedAndCounted) {
  for (int i = 1; i <= 50; ++i) PushBlock(stack, static_cast<BlockCode>(i));
  EXPECT_EQ(stack.fullPushes, 0);

  // 99 and 98 differ from the codes 1 to 50 above, so popping 50 and then 49 shows that a dropped
  // push overwrites nothing.
  PushBlock(stack, BlockCode{99});
  PushBlock(stack, BlockCode{98});
  EXPECT_EQ(stack.fullPushes, 2);
  EXPECT_EQ(BlockStackCount(stack), 50);
  EXPECT_EQ(PopBlock(stack), BlockCode{50});
  EXPECT_EQ(PopBlock(stack), BlockCode{49});
  // A pass empties its stack on the way; the count is of the whole pass.
  ResetBlockStack(stack);
  EXPECT_EQ(stack.fullPushes, 2);
}

TEST_F(BlockStackTest, PopOfAnEmptyStackGivesMinusThreeAndKeepsItEmpty) {
  EXPECT_EQ(PopBlock(stack), kPopEmpty);
  EXPECT_EQ(PopBlock(stack), kPopEmpty);
  EXPECT_EQ(BlockStackCount(stack), 0);
  PushBlock(stack, BlockCode{12});
  EXPECT_EQ(BlockStackCount(stack), 1);
  EXPECT_EQ(PeekBlock(stack, 1), BlockCode{12});
}

TEST_F(BlockStackTest, PeekLooksDownFromTheTopWithoutChangingAnything) {
  // Code 0 is a real block, that of BEGIN, so it must stay distinct from "nothing there".
  PushBlock(stack, BlockCode{0});
  EXPECT_EQ(PeekBlock(stack, 1), BlockCode{0});
  EXPECT_EQ(PeekBlock(stack, 2), kPeekTooDeep);
  PushBlock(stack, BlockCode{92});
  EXPECT_EQ(PeekBlock(stack, 1), BlockCode{92});
  EXPECT_EQ(PeekBlock(stack, 2), BlockCode{0});
  EXPECT_EQ(PeekBlock(stack, 3), kPeekTooDeep);
  EXPECT_EQ(PeekBlock(stack, 0), kPeekTooDeep);
  EXPECT_EQ(PeekBlock(stack, -1), kPeekTooDeep);
  EXPECT_EQ(BlockStackCount(stack), 2);
  EXPECT_EQ(PopBlock(stack), BlockCode{92});
  EXPECT_EQ(PopBlock(stack), BlockCode{0});
}

TEST_F(BlockStackTest, ResetEmptiesAndTheFillValueNeverShows) {
  PushBlock(stack, BlockCode{2});
  PushBlock(stack, BlockCode{12});
  ResetBlockStack(stack);
  EXPECT_EQ(BlockStackCount(stack), 0);
  EXPECT_EQ(PopBlock(stack), kPopEmpty);
  EXPECT_EQ(PeekBlock(stack, 1), kPeekTooDeep);
  // One entry now stands where 2 and 12 were; depth 2 must not bring an old one back.
  PushBlock(stack, BlockCode{6});
  EXPECT_EQ(PeekBlock(stack, 2), kPeekTooDeep);
  EXPECT_EQ(PopBlock(stack), BlockCode{6});
}

}  // namespace
