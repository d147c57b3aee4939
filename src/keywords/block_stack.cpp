/*
 * Keeps block codes in a fixed array, where count is both the number held and the next free index.
 */
#include "keywords/block_stack.h"

void PushBlock(BlockStack& stack, BlockCode code) {
  if (stack.count < kBlockStackCapacity)
    stack.entries[stack.count++] = code;
  else
    ++stack.fullPushes;
}

BlockCode PopBlock(BlockStack& stack) {
  if (stack.count == 0) return kPopEmpty;
  return stack.entries[--stack.count];
}

BlockCode PeekBlock(const BlockStack& stack, int depth) {
  // Nothing lies above the top, so a depth below 1 finds nothing either.
  if (depth < 1 || stack.count < depth) return kPeekTooDeep;
  // With 3 entries held, depth 1 reads entries[2] and depth 3 reads entries[0].
  return stack.entries[stack.count - depth];
}

void ResetBlockStack(BlockStack& stack) {
  for (BlockCode& entry : stack.entries) entry = kResetValue;
  stack.count = 0;
}
