// Reads one physical line of the source into the form the restructuring works
// on: no line end, no leading spaces, no form feeds, and for a graphics file
// no line number and flow graphic in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/text_input.h"

constexpr int kLineEnded = 10;
constexpr int kInputEnded = -1;

// Where a line's text lies in its physical line (the line as the text stream
// gives it): the bytes the reader skipped in front of it, and for each form
// feed it left out of the rest, in order, how many bytes of the text stand
// before it. The default is a text that is its whole physical line.
struct TextPlace {
  int64_t lead = 0;
  std::span<const size_t> formFeeds;
};

// The column, from 1, in the physical line of the text's byte textColumn.
int64_t PhysicalColumn(const TextPlace& place, int64_t textColumn);

// The other way: the byte, from 1, of the text at that column of the
// physical line (a column the reader skipped gives 0 or less).
int64_t TextColumn(const TextPlace& place, int64_t physicalColumn);

// The places of the texts of lines read one after the other, noted as they
// are read, for the checks' findings to point into the source as it stands.
// A byte a line for most: a lead of kLongLead bytes or more stands apart.
constexpr uint8_t kLongLead = 255;

struct LinePlaces {
  // For each line, its place's lead, or kLongLead when longLeads holds it.
  std::vector<uint8_t> leads;
  // In line order: the lines (their index in leads) of the long leads, and
  // those leads; and of each form feed left out, and its text bytes before it.
  std::vector<size_t> longLeadLines;
  std::vector<size_t> longLeads;
  std::vector<size_t> formFeedLines;
  std::vector<size_t> formFeedBytes;
};

// Keeps the places of the first `lines` lines only.
void KeepLinePlaces(LinePlaces& places, size_t lines);

// Gives the places of the lines in their order, from the first.
struct PlaceCursor {
  size_t line = 0;
  size_t longLead = 0;
  size_t formFeed = 0;
};

// The next line's place. A line past those noted (memory ran out, and the
// conversion fails) is taken for its whole physical line.
TextPlace NextTextPlace(const LinePlaces& places, PlaceCursor& cursor);

// The place of line `index` (from 0), looked up.
TextPlace PlaceOfLine(const LinePlaces& places, size_t index);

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
