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

// The worked example of the read phase: IF lines cut and joined,
// ELSE lines, a nested IF, CASE labels.
inline constexpr const char* kWorkedSource =
    "PROGRAM Demo;\n"
    "BEGIN\n"
    "  IF n > 0 THEN BEGIN  { positive }\n"
    "    n := 1;\n"
    "  END\n"
    "  ELSE n := 2;\n"
    "\n"
    "  IF n > 9\n"
    "    THEN n := 0;\n"
    "  IF ok THEN\n"
    "  BEGIN\n"
    "    n := 3\n"
    "  END\n"
    "  ELSE\n"
    "  BEGIN\n"
    "    IF n = 1 THEN m := 0;\n"
    "  END;\n"
    "  WHILE n < 5 DO BEGIN\n"
    "    n := n + 1;\n"
    "  END;\n"
    "  IF a THEN\n"
    "    IF b THEN c := 1 ELSE c := 2;\n"
    "  CASE n OF\n"
    "    1: m := 1;\n"
    "    10, 11: BEGIN\n"
    "      m := 2;\n"
    "    END;\n"
    "  END;\n"
    "END.\n";
