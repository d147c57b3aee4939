// The read loop of a run: reads every line, cuts ELSE lines, cuts or joins IF
// lines, follows CASE statements for the widest label column, and appends
// every finished line to the store. With a check given, the balance checks
// go over every physical line of the source as it was read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "intake/balance_check.h"
#include "intake/line_origins.h"
#include "intake/line_store.h"
#include "keywords/block_stack.h"
#include "platform/text_input.h"

struct ReadPhaseOptions {
  BalanceCheck* check = nullptr;  // finished when the phase returns
  int processors = 0;             // helper threads for at most this many (0: all there are)
  // Text blocks the read-ahead fills again before it makes new ones.
  std::vector<std::unique_ptr<std::string>>* spareTexts = nullptr;
  // Gets the CASE follower's block stack as the phase leaves it, also when
  // it fails: its fullPushes are the phase's "private stack full" messages.
  BlockStack* caseStack = nullptr;
  // Only for a page, emptied first: where each stored line came from, and
  // with a check on the places of every physical line.
  LineOrigins* origins = nullptr;
};

// Fails the conversion (EngineFailure) with "Cannot read file NAME", or,
// when memory cannot be had for the lines, "Out of memory for linked list"
// or "Out of string space.", once every helper thread has stopped.
void RunReadPhase(TextInput& source, bool graphicsInput, LineStore& store,
                  const ReadPhaseOptions& options);
