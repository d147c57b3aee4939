// Reads one physical line of the source into the form the restructuring works
// on: no line end, no leading spaces, no form feeds, and for a graphics file
// no line number and flow graphic in front.
#pragma once

#include <string>
#include <vector>

#include "platform/text_input.h"

constexpr int kLineEnded = 10;
constexpr int kInputEnded = -1;

// Fills line (overwritten) and returns 10 when a line feed ended it, -1 when
// the input ended (line may still hold the last line's text). An empty line
// gives the one-character text "\n".
int ReadSourceLine(TextInput& input, std::string& line, bool graphicsInput);

// The same, the line's text appended to out.
int AppendSourceLine(TextInput& input, std::string& out, bool graphicsInput);

// Appends lines as AppendSourceLine does, one after the other, until text
// holds at least `bytes` or the input ends; the end of each line in text goes
// onto ends. Returns the last line's result. Lines that lie whole in a block
// of the input are taken from it many at a time, into the room text has
// reserved.
int AppendSourceLines(TextInput& input, std::string& text, std::vector<size_t>& ends, size_t bytes,
                      bool graphicsInput);
