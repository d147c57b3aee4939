// For tests and the benchmark: the read phase with the options most of them
// need and the others left as they are.
#pragma once

#include "intake/balance_check.h"
#include "intake/line_store.h"
#include "intake/read_phase.h"
#include "keywords/block_stack.h"
#include "platform/text_input.h"

// RunReadPhase with only a check and the CASE follower's stack given (either
// may be nullptr).
void RunReadPhase(TextInput& source, bool graphicsInput, LineStore& store,
                  BalanceCheck* check = nullptr, BlockStack* caseStack = nullptr);
