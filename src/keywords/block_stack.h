// The stack of block codes, 50 entries deep. It never grows and never fails:
// its limits show as sentinel values and one message. Each thread has its
// own, so that the two writers can lay out the store side by side; each
// layout pass starts by emptying it anyway.
#pragma once

#include <cstdint>

#include "keywords/keyword_tables.h"  // BlockCode

constexpr int kBlockStackCapacity = 50;
constexpr BlockCode kPeekTooDeep = BlockCode{-2};
constexpr BlockCode kPopEmpty = BlockCode{-3};
constexpr BlockCode kResetValue = BlockCode{-5};

// Pushes the code; on a full stack writes "private stack full\n" instead.
void PushBlock(BlockCode code);
// Takes the top entry off, or -3 on an empty stack.
BlockCode PopBlock();
// The entry depth - 1 places below the top (1 is the top), or -2.
BlockCode PeekBlock(int depth);
// Empties the stack and fills every slot with -5.
void ResetBlockStack();
// Entries held.
int BlockStackCount();

// From now on this thread counts its "private stack full" messages in
// *counter instead of printing them (nullptr prints again). A writer running
// beside others leaves the printing to the main thread, in the run's order.
void CountStackMessages(int64_t* counter);

// How many "private stack full" messages the process has written so far, on
// every thread (counted ones not yet reported are not among them).
int64_t StackMessagesWritten();

// What a thread's stack holds, to go on from it on another thread.
struct BlockStackState {
  BlockCode entries[kBlockStackCapacity];
  int count;
};
BlockStackState SaveBlockStack();
void RestoreBlockStack(const BlockStackState& state);

// Reports that many pushes onto a full stack, as PushBlock would have on this
// thread (printed, or counted).
void ReportStackMessages(int64_t count);
