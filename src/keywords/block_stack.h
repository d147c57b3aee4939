// The stack of block codes, 50 entries deep. It never grows and never fails:
// its limits show as sentinel values, and a push onto a full stack is only
// counted, for its owner to report as "private stack full". It is a plain
// value held by whoever follows nesting (a layout pass, the read phase's
// CASE follower), so a pass can be copied and go on elsewhere.
#pragma once

#include <cstdint>

#include "keywords/keyword_tables.h"  // BlockCode

constexpr int kBlockStackCapacity = 50;
constexpr BlockCode kPeekTooDeep = BlockCode{-2};
constexpr BlockCode kPopEmpty = BlockCode{-3};
constexpr BlockCode kResetValue = BlockCode{-5};

struct BlockStack {
  BlockCode entries[kBlockStackCapacity];
  int count = 0;
  // Pushes dropped on a full stack: each one a "private stack full" message.
  // Emptying the stack keeps it.
  int64_t fullPushes = 0;
};

// Pushes the code; on a full stack counts a dropped push instead.
void PushBlock(BlockStack& stack, BlockCode code);
// Takes the top entry off, or -3 on an empty stack.
BlockCode PopBlock(BlockStack& stack);
// The entry depth - 1 places below the top (1 is the top), or -2.
BlockCode PeekBlock(const BlockStack& stack, int depth);
// Empties the stack and fills every slot with -5.
void ResetBlockStack(BlockStack& stack);
// Entries held.
inline int BlockStackCount(const BlockStack& stack) { return stack.count; }
