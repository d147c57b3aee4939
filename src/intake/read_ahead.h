// The source's lines, read ahead while the read phase restructures the lines
// before them: one thread reads them, another finds what the read phase will
// ask of each. Each line comes as ReadSourceLine (without its checks) would
// give it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "keywords/keyword_tables.h"
#include "platform/text_input.h"

// What the read phase asks of a line that a CASE statement may hold; found
// for every line on the reader's thread, off the read phase's.
struct LabelFacts {
  size_t column = 0;      // LabelTextColumn of the text, 0 without a colon
  uint16_t scan = 0;      // ScanKeywords over the label table, 0 without a colon
  bool colon = false;     // the text holds a ':'
};

// Found for a text.
LabelFacts FindLabelFacts(std::string_view text);

struct SourceLine {
  std::string_view text;  // valid until the next call of NextSourceLine
  int result;             // kLineEnded, or kInputEnded for the last line and after it
  KeywordCode leadCode;   // MatchLeadKeyword over the lead keyword table, for the text
  LabelFacts labels;      // for the text
};

// Lines back to back, with where each one ends. Each batch keeps to cache
// lines of its own: the reader filling one must not slow the read phase
// taking lines from the one before.
struct alignas(128) LineBatch {
  std::string text;
  std::vector<size_t> ends;
  std::vector<KeywordCode> leadCodes;  // found on the reader's thread, off the read phase's
  std::vector<LabelFacts> labels;
  bool endsInput = false;    // its last line ended the input
  bool readFailed = false;   // the input failed after its last line
  bool outOfMemory = false;  // no memory to hold the next line
};

constexpr size_t kReadAheadBatches = 6;

struct ReadAhead {
  TextInput* input = nullptr;
  bool graphicsInput = false;
  LineBatch batches[kReadAheadBatches];
  std::thread reader;          // not joinable when the lines are read here, on demand
  std::thread analyzer;        // the same for the lines' keywords and label facts
  std::mutex mutex;
  std::condition_variable changed;
  size_t filled = 0;           // batches the reader has finished, ever
  size_t analyzed = 0;         // batches the analyzer has finished, ever
  size_t released = 0;         // batches the read phase is done with, ever
  // The read phase's place, on a cache line of its own.
  alignas(128) size_t batch = 0;           // batches taken, ever; the last of them is current
  size_t line = 0;             // next line of the current batch
  bool holding = false;        // a batch is current
  bool ended = false;          // the last line has been handed out
};

// Starts reading the input ahead. Without a thread to be had, each batch is
// read when it is needed instead.
void StartReadAhead(ReadAhead& ahead, TextInput& input, bool graphicsInput);

// The next line. A read error ends the run with "\nCannot read file <name>",
// and memory that cannot be had with "\nOut of string space.", once the lines
// before them have been taken.
SourceLine NextSourceLine(ReadAhead& ahead);

// Waits for the reader to finish (it has once the last line was handed out).
void StopReadAhead(ReadAhead& ahead);
