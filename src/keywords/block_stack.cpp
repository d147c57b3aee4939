#include "keywords/block_stack.h"

#include "platform/console_output.h"

namespace {

BlockCode entries[kBlockStackCapacity];
int count = 0;

}  // namespace

void PushBlock(BlockCode code) {
  if (count < kBlockStackCapacity) {
    entries[count++] = code;
  } else {
    ConsoleWrite("private stack full\n");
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
