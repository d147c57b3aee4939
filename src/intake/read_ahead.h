// The source's lines, read ahead while the read phase restructures the lines
// before them: one thread reads them, two to six others (one for every two
// processors) find what the read phase will ask of each and shape them, and
// one more, when any balance check is on, runs the checks over them. Each line
// comes as ReadSourceLine would give it. Below two processors there are no
// helper threads: each batch is read and analyzed when it is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  bool changed;       // it lies in the batch's shaped text
  LabelFacts labels;  // found == false: not looked for ahead
};

// The read-ahead's first batch ends with the line that brings its text to
// this many bytes (the ones after it are larger).
constexpr size_t kFirstBatchBytes = size_t{1} << 13;

// Where a line shaped ahead came from, when asked: the batch's line (from 0)
// of its first byte, and, for a line that is not that line's whole text from
// its start, its pieces (their lines counted in the batch too).
struct ShapedOrigin {
  size_t line;
  size_t firstPiece;  // in the batch's pieces
  size_t pieceCount;  // 0: one piece, the line's text from its start
};

struct ReadAheadOptions {
  BalanceCheck* check = nullptr;  // the balance checks over every line, when given
  int processors = 0;             // at most this many busy (0: all the process may use)
  // Text blocks to fill again before any new one is made (on the calling
  // thread, where there are no helpers); taken from the back.
  std::vector<std::unique_ptr<std::string>>* spareTexts = nullptr;
  // Only for a page: each shaped line's origin is found ahead, and, with a
  // check on, the places of every line are added here as the batches are
  // taken.
  bool origins = false;
  LinePlaces* keptPlaces = nullptr;
};

struct ReadAhead;
// Ends a read-ahead that was not stopped (the read phase failed): its helpers
// are told to stop and are waited for.
struct ReadAheadEnd {
  void operator()(ReadAhead* ahead) const;
};
using ReadAheadHandle = std::unique_ptr<ReadAhead, ReadAheadEnd>;

// Starts reading the input ahead. Without a thread to be had, each batch is
// read when it is needed instead.
ReadAheadHandle StartReadAhead(TextInput& input, bool graphicsInput,
                               const ReadAheadOptions& options = {});

// The next line. A read error fails the conversion (EngineFailure) with
// "Cannot read file <name>", and memory that cannot be had with "Out of
// string space.", once the lines before them have been taken.
SourceLine NextSourceLine(ReadAhead& ahead);

// Lines shaped ahead, in order, in one batch, and the two blocks they lie in.
struct ShapedRun {
  const ShapedLine* lines = nullptr;
  size_t count = 0;
  const char* readText = nullptr;    // the batch's lines as read
  const char* shapedText = nullptr;  // its changed lines
  // With origins asked for: each line's, beside it, and the batch's pieces;
  // the physical line (from 1) of the batch's first line.
  const ShapedOrigin* origins = nullptr;
  const ShapedPiece* pieces = nullptr;
  uint64_t firstLine = 0;
};

inline std::string_view ShapedText(const ShapedRun& run, const ShapedLine& line) {
  return std::string_view((line.changed ? run.shapedText : run.readText) + line.start, line.size);
}

// Takes the lines shaped ahead that begin with the next line, up to the
// first that is not shaped; none when the next line does not begin a shaped
// line, which NextSourceLine then gives. The run is valid until the next
// call of either.
ShapedRun NextShapedLines(ReadAhead& ahead);

// The physical line (from 1) of the last line NextSourceLine gave.
uint64_t LastSourceLineNumber(const ReadAhead& ahead);

// Waits for the reader to finish (it has once the last line was handed out),
// and for the checks to have had every line. Then gives every text block the
// lines were read into, so that the caller can keep lines where they lie.
std::vector<std::unique_ptr<std::string>> StopReadAhead(ReadAhead& ahead);
