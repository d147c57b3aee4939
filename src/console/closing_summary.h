// The closing explanation of the four files, and below it what the balance
// checks found.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "intake/balance_check.h"

// Leaves the cursor at row 23, column 0; returns the row below the empty row
// that ends its text on the screen (12, unless a long name made it wrap).
int ShowClosingSummary(std::string_view sourceName, std::string_view strippedName,
                       std::string_view expandedName, std::string_view graphicsName);

// On the screen: one finding a row at column 8, from firstRow (the row below
// the summary's text, never above 12) to row 21; when they do not all fit,
// the last of those rows says "... and K more". The cursor then goes back to
// row 23, column 0. Redirected: every finding on a line of its own, in order.
// Returns the screen row below the findings (where they would have begun when
// there are none).
int ShowBalanceFindings(const std::vector<BalanceFinding>& findings, int firstRow);

// On the screen only, and only when messages is above 0: "private stack full
// (N times)" at column 8 of row, kept within rows 12 to 22; the cursor then
// goes back to row 23, column 0. The messages themselves are drawn over by
// the summary; redirected, each of them is in the output already.
void ShowStackFullCount(int64_t messages, int row);
