// The source's lines, read ahead while the read phase restructures the lines
// before them: one thread reads them, two others find what the read phase
// will ask of each, and one more, when any balance check is on, runs the
// checks over them. Each line comes as ReadSourceLine would give it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "intake/balance_check.h"
#include "intake/line_facts.h"
#include "keywords/keyword_tables.h"
#include "platform/text_input.h"

struct SourceLine {
  std::string_view text;     // lies in a batch's text block (see ReadAhead::texts)
  int result;                // kLineEnded, or kInputEnded for the last line and after it
  KeywordCode leadCode;      // MatchLeadKeyword over the lead keyword table, for the text
  const LabelFacts* labels;  // for the text; valid as long as the text
  const SplitFacts* split;   // for the text, when it is an IF line
};

// Lines back to back, with where each one ends. Each batch keeps to cache
// lines of its own: the reader filling one must not slow the read phase
// taking lines from the one before. Each filling takes a new text block, so
// that the lines can stay where they were read.
struct alignas(128) LineBatch {
  std::unique_ptr<std::string> text;
  std::vector<size_t> ends;
  std::vector<KeywordCode> leadCodes;  // found on the reader's thread, off the read phase's
  std::vector<LabelFacts> labels;
  std::vector<SplitFacts> splits;  // of the IF lines, by their place among all lines
  bool endsInput = false;          // its last line ended the input
  bool readFailed = false;         // the input failed after its last line
  bool outOfMemory = false;        // no memory to hold the next line
  bool analysisFailed = false;     // no memory for its keywords and facts
  bool analyzed = false;           // its keywords and facts are found (under the mutex)
};

constexpr size_t kReadAheadBatches = 8;
// Finding the keywords and facts takes about as long as reading the lines, so
// two threads share it, batch by batch.
constexpr size_t kReadAheadAnalyzers = 2;
constexpr size_t kMadeTextBlocks = 2;

struct ReadAhead {
  TextInput* input = nullptr;
  bool graphicsInput = false;
  LineBatch batches[kReadAheadBatches];
  std::thread reader;  // not joinable when the lines are read here, on demand
  std::thread analyzers[kReadAheadAnalyzers];  // analyzer k takes batches k, k + 2, ...
  // The balance checks go over every line in order, on a thread of their own
  // when there is one, else where the batch is taken. nullptr: none is on.
  BalanceCheck* check = nullptr;
  std::thread checker;
  // Text blocks for the batches to come, made on a thread of their own that
  // touches their pages first: a fresh page costs more to touch than the
  // lines written into it.
  std::thread blockMaker;
  std::unique_ptr<std::string> madeTexts[kMadeTextBlocks];
  size_t textsMade = 0;               // blocks made, ever
  size_t textsTaken = 0;              // blocks the reader has taken, ever
  bool makerDone = false;             // no more blocks will come (the reader is done, or no memory)
  std::condition_variable textMade;   // the reader waits for a block
  std::condition_variable textTaken;  // the maker waits for room
  // The text blocks of batches refilled since, by whoever fills them; with
  // those still in the batches, StopReadAhead hands them to the caller.
  std::vector<std::unique_ptr<std::string>> texts;
  int64_t checkedLines = 0;  // lines the checks have had
  std::mutex mutex;
  // One for each kind of waiter, so that a hand-over wakes only the thread
  // that waits for it.
  std::condition_variable roomFreed;      // the reader waits for a free batch
  std::condition_variable batchFilled;    // the analyzers wait for lines
  std::condition_variable batchAnalyzed;  // the read phase waits for facts
  size_t filled = 0;                      // batches the reader has finished, ever
  bool readerDone = false;                // the reader has handed over its last batch
  size_t released = 0;                    // batches the read phase is done with, ever
  size_t checked = 0;                     // batches the checker is done with, ever
  // The read phase's place, on a cache line of its own.
  alignas(128) size_t batch = 0;  // batches taken, ever; the last of them is current
  size_t line = 0;                // next line of the current batch
  bool holding = false;           // a batch is current
  bool ended = false;             // the last line has been handed out
};

// Starts reading the input ahead, with the balance checks over every line
// when check is given. Without a thread to be had, each batch is read when it
// is needed instead.
void StartReadAhead(ReadAhead& ahead, TextInput& input, bool graphicsInput,
                    BalanceCheck* check = nullptr);

// The next line. A read error ends the run with "\nCannot read file <name>",
// and memory that cannot be had with "\nOut of string space.", once the lines
// before them have been taken.
SourceLine NextSourceLine(ReadAhead& ahead);

// Lines back to back in a batch's text block, not yet taken: line i is
// text[ends[i - 1], ends[i]), from `from` for the first; its lead keyword
// code is leadCodes[i] and its label facts labels[i].
struct SourceLineRun {
  const char* text = nullptr;
  size_t from = 0;
  const size_t* ends = nullptr;
  const KeywordCode* leadCodes = nullptr;
  const LabelFacts* labels = nullptr;
  size_t count = 0;
};

// The lines of the current batch that NextSourceLine would give next, at
// most up to the batch's last line but one, which may end the input: the
// caller takes as many of them as it wants with TakeBatchLines. Empty when a
// new batch is due.
SourceLineRun PeekBatchLines(const ReadAhead& ahead);

// Takes the first `count` lines of PeekBatchLines, as if NextSourceLine had
// given them.
inline void TakeBatchLines(ReadAhead& ahead, size_t count) { ahead.line += count; }

// Waits for the reader to finish (it has once the last line was handed out),
// and for the checks to have had every line. Then gives every text block the
// lines were read into, so that the caller can keep lines where they lie.
std::vector<std::unique_ptr<std::string>> StopReadAhead(ReadAhead& ahead);
