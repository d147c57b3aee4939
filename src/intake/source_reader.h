// Reads one physical line of the source into the form the restructuring works
// on: no line end, no leading spaces, no form feeds, and for a graphics file
// no line number and flow graphic in front.
#pragma once

#include <string>
#include <vector>

#include "platform/text_input.h"

constexpr int kLineEnded = 10;
constexpr int kInputEnded = -1;

// Where the texts of the lines read lie in their physical lines (the lines as
// the text stream gives them), noted as the lines are read, for the checks'
// findings to point into the source as it stands: the bytes in front of each
// text, and the form feeds left out of it.
struct LinePlaces {
  // For each line: the bytes the reader skipped in front of its text
  // (blanks, a graphics file's number and graphics).
  std::vector<size_t> leads;
  // Each form feed left out of the rest of a line, in order: its line (the
  // line's index in leads) and how many bytes of the text stand before it.
  std::vector<size_t> formFeedLines;
  std::vector<size_t> formFeedBytes;
};

// Keeps the places of the first `lines` lines only.
void KeepLinePlaces(LinePlaces& places, size_t lines);

// Fills line (overwritten) and returns 10 when a line feed ended it, -1 when
// the input ended (line may still hold the last line's text). An empty line
// gives the one-character text "\n".
int ReadSourceLine(TextInput& input, std::string& line, bool graphicsInput);

// The same, the line's text appended to out; its place appended to places
// when given.
int AppendSourceLine(TextInput& input, std::string& out, bool graphicsInput,
                     LinePlaces* places = nullptr);

// Appends lines as AppendSourceLine does, one after the other, until text
// holds at least `bytes` or the input ends; the end of each line in text goes
// onto ends, its place onto places when given. Returns the last line's
// result. Lines that lie whole in a block of the input are taken from it many
// at a time, into the room text has reserved.
int AppendSourceLines(TextInput& input, std::string& text, std::vector<size_t>& ends, size_t bytes,
                      bool graphicsInput, LinePlaces* places = nullptr);
