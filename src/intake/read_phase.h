// The read loop of a run: reads every line, cuts ELSE lines, cuts or joins IF
// lines, follows CASE statements for the widest label column, and appends
// every finished line to the store. With a check given, the balance checks
// go over every physical line of the source as it was read.
#pragma once

#include "intake/balance_check.h"
#include "intake/line_store.h"
#include "platform/text_input.h"

// The check, when given, is finished when this returns. Memory that cannot be
// had for the lines ends the run with "\nOut of memory for linked list" or
// "\nOut of string space.".
void RunReadPhase(TextInput& source, bool graphicsInput, LineStore& store,
                  BalanceCheck* check = nullptr);
