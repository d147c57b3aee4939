// For tests: the balance checks over a whole source in memory.
#pragma once

#include <string_view>
#include <vector>

#include "intake/balance_check.h"

// The whole pass over a source held in memory, its lines as the reader gives
// them one by one: the findings. Their columns are found apart from the
// places the reader notes: each finding's physical line is split off the
// source's clean bytes again and read once more on its own.
std::vector<BalanceFinding> CheckSourceBalance(std::string_view source, bool graphicsInput,
                                               const BalanceSwitches& switches);
