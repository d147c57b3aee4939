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
#include "intake/line_shaping.h"
#include "keywords/keyword_tables.h"
#include "platform/text_input.h"

// A finished line shaped ahead, as the read phase stores it: a line as read,
// where it lies in its batch's text block, or a changed one, in the batch's
// block of shaped text.
struct ShapedLine {
  size_t start;
  size_t size;
  KeywordCode leadCode;
  bool changed;       // it lies in shapedText
  LabelFacts labels;  // found == false: not looked for ahead
};

// Lines back to back, with where each one ends. Each batch keeps to cache
// lines of its own: the reader filling one must not slow the read phase
// taking lines from the one before. Each filling takes a new text block, so
// that the lines can stay where they were read.
struct alignas(128) LineBatch {
  std::unique_ptr<std::string> text;
  std::vector<size_t> ends;
  std::vector<KeywordCode> leadCodes;  // found on the reader's thread, off the read phase's
  // The batch's lines shaped as the read phase would, from its first line on
  // up to where an IF line would take lines of the next batch. Line i begins
  // shaped[shapedFrom[i]] when a shaped line begins there (kNotShaped when a
  // line before it took it).
  std::unique_ptr<std::string> shapedText;  // the changed lines, back to back
  std::vector<ShapedLine> shaped;
  std::vector<size_t> shapedFrom;
  size_t shapedLines = 0;  // lines shapedLines and on are not shaped
  // The balance checks over the batch's lines on their own, by its analyzer,
  // for the checker to join to those before.
  int64_t firstLine = 0;  // the physical line number of its first line, less one
  BalancePart checks;
  bool checksReady = false;     // checks holds the batch's lines
  bool endsInput = false;       // its last line ended the input
  bool readFailed = false;      // the input failed after its last line
  bool outOfMemory = false;     // no memory to hold the next line
  bool analysisFailed = false;  // no memory for its keywords and facts
  bool analyzed = false;        // its keywords and facts are found (under the mutex)
};

constexpr size_t kNotShaped = SIZE_MAX;
// The read-ahead's first batch ends with the line that brings its text to
// this many bytes (the ones after it are larger).
constexpr size_t kFirstBatchBytes = size_t{1} << 13;
constexpr size_t kReadAheadBatches = 8;
// Finding the keywords, shaping the lines and checking them takes longer than
// reading them, so two threads or more share it, batch by batch: up to this
// many, one for every two processors.
constexpr size_t kReadAheadAnalyzers = 6;
constexpr size_t kMadeTextBlocks = 2;

struct ReadAhead {
  TextInput* input = nullptr;
  bool graphicsInput = false;
  LineBatch batches[kReadAheadBatches];
  std::thread reader;  // not joinable when the lines are read here, on demand
  std::thread analyzers[kReadAheadAnalyzers];  // analyzer k takes batches k, k + count, ...
  size_t analyzerCount = 2;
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
  int64_t linesRead = 0;     // lines the reader has put in batches
  bool checksAhead = false;  // the analyzers check their batches' lines too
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

// Lines shaped ahead, in order, in one batch.
struct ShapedRun {
  const LineBatch* batch = nullptr;
  const ShapedLine* lines = nullptr;
  size_t count = 0;
};

inline std::string_view ShapedText(const LineBatch& batch, const ShapedLine& line) {
  const std::string& block = line.changed ? *batch.shapedText : *batch.text;
  return std::string_view(block.data() + line.start, line.size);
}

// Takes the lines shaped ahead that begin with the next line, up to the
// first that is not shaped; none when the next line does not begin a shaped
// line, which NextSourceLine then gives. The run is valid until the next
// call of either.
ShapedRun NextShapedLines(ReadAhead& ahead);

// Waits for the reader to finish (it has once the last line was handed out),
// and for the checks to have had every line. Then gives every text block the
// lines were read into, so that the caller can keep lines where they lie.
std::vector<std::unique_ptr<std::string>> StopReadAhead(ReadAhead& ahead);
