#include "keywords/block_stack.h"

#include <atomic>

#include "platform/console_output.h"

namespace {

thread_local BlockCode entries[kBlockStackCapacity];
thread_local int count = 0;
thread_local int64_t* messageCounter = nullptr;

// The one fact kept for the whole process: the messages written, which the
// run shows again once the screen has drawn over them.
std::atomic<int64_t> messagesWritten{0};

void WriteStackMessage() {
  messagesWritten.fetch_add(1, std::memory_order_relaxed);
  ConsoleWrite("private stack full\n");
}

}  // namespace

void PushBlock(BlockCode code) {
  if (count < kBlockStackCapacity) {
    entries[count++] = code;
  } else if (messageCounter != nullptr) {
    ++*messageCounter;
  } else {
    WriteStackMessage();
  }
}

BlockCode PopBlock() {
  if (count == 0) return kPopEmpty;
  return entries[--count];
}

BlockCode PeekBlock(int depth) {
  // Nothing lies above the top, so a depth below 1 finds nothing either.
  if (depth < 1 || count < depth) return kPeekTooDeep;
  return entries[count - depth];
}

void ResetBlockStack() {
  for (BlockCode& entry : entries) entry = kResetValue;
  count = 0;
}

int BlockStackCount() { return count; }

void CountStackMessages(int64_t* counter) { messageCounter = counter; }

BlockStackState SaveBlockStack() {
  BlockStackState state;
  for (int i = 0; i < kBlockStackCapacity; ++i) state.entries[i] = entries[i];
  state.count = count;
  return state;
}

void RestoreBlockStack(const BlockStackState& state) {
  for (int i = 0; i < kBlockStackCapacity; ++i) entries[i] = state.entries[i];
  count = state.count;
}

void ReportStackMessages(int64_t messages) {
  for (int64_t i = 0; i < messages; ++i) {
    if (messageCounter != nullptr)
      ++*messageCounter;
    else
      WriteStackMessage();
  }
}

int64_t StackMessagesWritten() { return messagesWritten.load(std::memory_order_relaxed); }
