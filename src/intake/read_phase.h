// The read loop of a run: reads every line, cuts ELSE lines, cuts or joins IF
// lines, follows CASE statements for the widest label column, and appends
// every finished line to the store. With a check given, the balance checks
// go over every physical line of the source as it was read.
#pragma once

#include <cstddef>
#include <string>

#include "intake/balance_check.h"
#include "intake/line_store.h"
#include "platform/text_input.h"

// The check, when given, is finished when this returns. Memory that cannot be
// had for the lines ends the run with "\nOut of memory for linked list" or
// "\nOut of string space.".
void RunReadPhase(TextInput& source, bool graphicsInput, LineStore& store,
                  BalanceCheck* check = nullptr);

// Sets the comment of an IF line apart: commentSlot receives the write-back
// text (the blanks before the comment, the comment and all after it, or
// nothing when the line has no comment) and line is ended just after its last
// non-blank before the comment.
void SplitOffComment(std::string& commentSlot, std::string& line);

// destination = source from position + 1 on; source keeps position + 1 bytes.
void MoveTail(std::string& destination, std::string& source, size_t position);
