#include "intake/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

#include "intake/engine_failure.h"
#include "intake/line_origins.h"
#include "intake/line_store.h"
#include "intake/source_reader.h"
#include "platform/cores.h"
#include "platform/helper_thread.h"
#include "platform/memory_pages.h"

// Lines back to back, with where each one ends. Each batch keeps to cache
// lines of its own: the reader filling one must not slow the read phase
// taking lines from the one before. Each filling takes a new text block, so
// that the lines can stay where they were read.
struct alignas(128) LineBatch {
  std::unique_ptr<std::string> text;
  std::vector<size_t> ends;
  std::vector<KeywordCode> leadCodes;  // found on the reader's thread, off the read phase's
  // Where each line's text lies in its physical line, for the checks'
  // columns: noted only when they run.
  LinePlaces places;
  // The batch's lines shaped as the read phase would, from its first line on
  // up to where an IF line would take lines of the next batch. Line i begins
  // shaped[shapedFrom[i]] when a shaped line begins there (kNotShaped when a
  // line before it took it).
  std::unique_ptr<std::string> shapedText;  // the changed lines, back to back
  std::vector<ShapedLine> shaped;
  std::vector<size_t> shapedFrom;
  size_t shapedLines = 0;  // lines shapedLines and on are not shaped
  // Only when origins are asked for: beside shaped, and their pieces.
  std::vector<ShapedOrigin> origins;
  std::vector<ShapedPiece> originPieces;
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
constexpr size_t kReadAheadBatches = 8;
// Finding the keywords, shaping the lines and checking them takes longer than
// reading them, so two threads or more share it, batch by batch: up to this
// many, one for every two processors.
constexpr size_t kReadAheadAnalyzers = 6;
constexpr size_t kMadeTextBlocks = 2;

struct ReadAhead {
  TextInput* input = nullptr;
  std::vector<std::unique_ptr<std::string>>* spareTexts = nullptr;
  bool graphicsInput = false;
  bool origins = false;              // each shaped line's origin is found
  LinePlaces* keptPlaces = nullptr;  // every line's place, added as batches are taken
  uint64_t linesBeforeCurrent = 0;   // physical lines before the current batch
  uint64_t linesBeforeNext = 0;      // and before the one after it
  LineBatch batches[kReadAheadBatches];
  HelperThread reader;  // not joinable when the lines are read here, on demand
  // Each takes the next batch not yet taken, so that a batch that takes long
  // holds up one analyzer, not every batch after it that was its turn.
  HelperThread analyzers[kReadAheadAnalyzers];
  size_t analyzerCount = 2;
  bool analyzing = false;    // an analyzer was started
  size_t nextToAnalyze = 0;  // batches the analyzers have taken, ever (under the mutex)
  // The balance checks go over every line in order, on a thread of their own
  // when there is one, else where the batch is taken. nullptr: none is on.
  BalanceCheck* check = nullptr;
  HelperThread checker;
  // Text blocks for the batches to come, made on a thread of their own that
  // touches their pages first: a fresh page costs more to touch than the
  // lines written into it.
  HelperThread blockMaker;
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
  bool stopped = false;           // StopReadAhead has run
  bool abandoned = false;         // the read phase failed: every helper stops (under the mutex)
};

namespace {

// A batch is handed over once it holds about this much text, so that the
// hand-over costs next to nothing per line. The first ones are smaller, so
// that the read phase need not wait long for its first lines; so are the
// last ones of a source of known size, each about the analyzers' share of
// what is left, so that the last of the text is analyzed side by side
// instead of by one analyzer while the others wait.
constexpr size_t kBatchBytes = size_t{1} << 18;

// The batches' sizes in turn, the same for the reader that fills them and
// the maker of their text blocks.
struct BatchPlan {
  size_t batches = 0;  // planned so far
  size_t bytes = 0;    // their text
};

size_t NextBatchBytes(BatchPlan& plan, const ReadAhead& ahead) {
  const size_t number = plan.batches++;
  size_t bytes =
      number >= 4 ? kBatchBytes : std::min(kBatchBytes, kFirstBatchBytes << (number * 2));
  // The source's bytes less the text planned: the text leaves out line ends
  // and indents, so this is more than is left, and the batches shrink a
  // little late.
  const size_t source = ahead.input->sizeHint;
  if (source > 0) {
    const size_t left = source > plan.bytes ? source - plan.bytes : 0;
    bytes = std::min(bytes, std::max(kFirstBatchBytes, left / ahead.analyzerCount));
  }
  plan.bytes += bytes;
  return bytes;
}

// Room for a batch of `bytes`: its last line goes past them, and most such
// lines fit the margin, so the block rarely has to move while it fills.
size_t TextBlockSize(size_t bytes) { return bytes + 4096; }

// Reads lines into the batch, in the given text block (or a new one), until
// it holds `bytes` or the input ends, with their places when the checks are
// on. The block it held goes to `texts`.
void FillBatch(TextInput& input, bool graphicsInput, bool checked, size_t bytes, LineBatch& batch,
               std::vector<std::unique_ptr<std::string>>& texts,
               std::unique_ptr<std::string> block = nullptr) {
  batch.ends.clear();
  LinePlaces* places = checked ? &batch.places : nullptr;
  if (places != nullptr) KeepLinePlaces(*places, 0);
  batch.endsInput = false;
  batch.readFailed = false;
  batch.outOfMemory = false;
  batch.analysisFailed = false;
  try {
    if (batch.text != nullptr) texts.push_back(std::move(batch.text));
    if (batch.shapedText != nullptr) texts.push_back(std::move(batch.shapedText));
    if (block == nullptr) {
      block = std::make_unique<std::string>();
      block->reserve(TextBlockSize(bytes));
    }
    batch.text = std::move(block);
    const int result =
        AppendSourceLines(input, *batch.text, batch.ends, bytes, graphicsInput, places);
    if (input.failed) {
      // The line the error cut short is no line.
      batch.ends.pop_back();
      batch.text->resize(batch.ends.empty() ? 0 : batch.ends.back());
      batch.readFailed = true;
      batch.endsInput = true;
    }
    if (result == kInputEnded) batch.endsInput = true;
  } catch (const std::bad_alloc&) {
    batch.outOfMemory = true;
    batch.endsInput = true;
  }
  if (places != nullptr) KeepLinePlaces(*places, batch.ends.size());
}

// The text of the batch's line i.
std::string_view LineText(const LineBatch& batch, size_t i) {
  const size_t start = i == 0 ? 0 : batch.ends[i - 1];
  return std::string_view(*batch.text).substr(start, batch.ends[i] - start);
}

// Label facts for a finished line, when they are to be found ahead.
LabelFacts LabelFactsAhead(std::string_view text, bool withLabels) {
  if (withLabels && text.size() <= kLabelFactsAheadLimit) return FindLabelFacts(text);
  LabelFacts none;
  none.found = false;
  return none;
}

// The batch's line i, as NextSourceLine gives it.
SourceLine BatchLine(const LineBatch& batch, size_t i) {
  const bool last =
      batch.endsInput && i + 1 == batch.ends.size() && !batch.readFailed && !batch.outOfMemory;
  return {LineText(batch, i), last ? kInputEnded : kLineEnded, batch.leadCodes[i]};
}

struct BatchShaping {
  LineBatch* batch;
  bool withLabels;
  size_t next;                  // the line the shaping takes next
  size_t first;                 // the line the shaping began with
  const ShapingPieces* pieces;  // with origins asked for
};

// The origin of the batch's shaped line just added: its pieces, their lines
// counted from the batch's line `first`.
void NoteShapedOrigin(LineBatch& batch, const std::vector<ShapedPiece>& pieces, size_t first) {
  const ShapedPiece& head = pieces.front();
  if (pieces.size() == 1 && head.offset == 0 && head.lineOffset == 0) {
    batch.origins.push_back({first + head.line, 0, 0});
    return;
  }
  batch.origins.push_back({first + head.line, batch.originPieces.size(), pieces.size()});
  for (const ShapedPiece& piece : pieces)
    batch.originPieces.push_back({piece.offset, first + piece.line, piece.lineOffset});
}

bool NextBatchLine(void* context, SourceLine& line) {
  BatchShaping& shaping = *static_cast<BatchShaping*>(context);
  const LineBatch& batch = *shaping.batch;
  if (shaping.next < batch.ends.size()) {
    line = BatchLine(batch, shaping.next++);
    return true;
  }
  // After the input's last line comes what NextSourceLine gives at its end;
  // any other batch is followed by lines not read yet, or by a failure the
  // read phase reports when it gets there.
  if (!batch.endsInput || batch.readFailed || batch.outOfMemory) return false;
  line = {{}, kInputEnded, kNoKeyword};
  return true;
}

void AddShapedLine(void* context, std::string_view text, KeywordCode leadCode) {
  BatchShaping& shaping = *static_cast<BatchShaping*>(context);
  std::string& block = *shaping.batch->shapedText;
  shaping.batch->shaped.push_back(
      {block.size(), text.size(), leadCode, true, LabelFactsAhead(text, shaping.withLabels)});
  block.append(text);
  if (shaping.pieces != nullptr)
    NoteShapedOrigin(*shaping.batch, shaping.pieces->finished, shaping.first);
}

// Shapes the batch's lines as the read phase would, from the first on, for it
// to store them as they are; with their origins when asked.
void ShapeBatch(LineBatch& batch, bool withLabels, bool origins) {
  const size_t lines = batch.ends.size();
  batch.shaped.clear();
  batch.origins.clear();
  batch.originPieces.clear();
  ShapingPieces pieces;
  // About one finished line a line read: room for a few more than that, so
  // that the batches in flight do not hold twice the room they need.
  batch.shaped.reserve(lines + lines / 16);
  batch.shapedFrom.assign(lines, kNotShaped);
  if (batch.shapedText == nullptr) batch.shapedText = std::make_unique<std::string>();
  batch.shapedText->clear();
  ShapingBuffers buffers;
  if (origins) buffers.pieces = &pieces;
  BatchShaping shaping{&batch, withLabels, 0, 0, origins ? &pieces : nullptr};
  while (shaping.next < lines) {
    const size_t line = shaping.next++;
    const size_t from = batch.shaped.size();
    const size_t textFrom = batch.shapedText->size();
    const size_t piecesFrom = batch.originPieces.size();
    shaping.first = line;
    batch.shapedFrom[line] = from;
    const SourceLine read = BatchLine(batch, line);
    if (!IsShapedLine(read.leadCode)) {
      // An empty text is no line (a line of blanks).
      if (!read.text.empty()) {
        batch.shaped.push_back({static_cast<size_t>(read.text.data() - batch.text->data()),
                                read.text.size(), read.leadCode, false,
                                LabelFactsAhead(read.text, withLabels)});
        if (origins) batch.origins.push_back({line, 0, 0});
      }
      continue;
    }
    if (!ShapeLines(read, buffers, NextBatchLine, AddShapedLine, &shaping)) {
      batch.shaped.resize(from);
      if (origins) {
        batch.origins.resize(from);
        batch.originPieces.resize(piecesFrom);
      }
      batch.shapedText->resize(textFrom);
      batch.shapedFrom[line] = kNotShaped;
      batch.shapedLines = line;
      return;
    }
  }
  batch.shapedLines = lines;
}

// Runs the checks over the batch's lines on their own, numbered from its
// first line.
void CheckBatchPart(LineBatch& batch, const BalanceSwitches& switches) {
  StartBalancePart(batch.checks, switches);
  PlaceCursor places;
  for (size_t i = 0; i < batch.ends.size(); ++i)
    CheckBalancePartLine(batch.checks, LineText(batch, i),
                         batch.firstLine + static_cast<int64_t>(i) + 1,
                         NextTextPlace(batch.places, places));
  batch.checksReady = true;
}

// Finds each line's lead keyword and shapes the lines; label facts only when
// asked (a batch analyzed on the read phase's own thread leaves them for it
// to find if a CASE needs them).
void AnalyzeBatch(LineBatch& batch, bool withLabels, bool origins) {
  try {
    batch.leadCodes.resize(batch.ends.size());
    for (size_t i = 0; i < batch.ends.size(); ++i)
      batch.leadCodes[i] = MatchLeadKeyword(LeadKeywordTable, LineText(batch, i));
    ShapeBatch(batch, withLabels, origins);
  } catch (const std::bad_alloc&) {
    // Its lines stay as they are: the checks may be reading them.
    batch.analysisFailed = true;
  }
}

// Runs the checks over the batch's lines, numbering them on from the batch
// before.
void CheckBatch(ReadAhead& ahead, const LineBatch& batch) {
  PlaceCursor places;
  for (size_t i = 0; i < batch.ends.size(); ++i)
    CheckBalanceLine(*ahead.check, LineText(batch, i), ++ahead.checkedLines,
                     NextTextPlace(batch.places, places));
}

// Makes the text blocks of the batches in their order, each with its pages
// touched, a few ahead of the reader.
void MakeTextBlocks(ReadAhead& ahead) {
  BatchPlan plan;
  for (size_t number = 0;; ++number) {
    {
      std::unique_lock lock(ahead.mutex);
      ahead.textTaken.wait(
          lock, [&] { return ahead.makerDone || number - ahead.textsTaken < kMadeTextBlocks; });
      if (ahead.makerDone) return;
    }
    std::unique_ptr<std::string> block;
    try {
      block = std::make_unique<std::string>();
      const size_t size = TextBlockSize(NextBatchBytes(plan, ahead));
      block->reserve(size);
      // Its pages put in place at once, or by writing the whole block once,
      // which clear keeps.
      if (!PlaceMemoryPages(block->data(), block->capacity())) {
        block->resize(size);
        block->clear();
      }
    } catch (const std::bad_alloc&) {
      // The reader makes its own blocks from here on, and meets the failure
      // in its turn.
      block = nullptr;
    }
    bool done;
    {
      std::lock_guard lock(ahead.mutex);
      if (block == nullptr) ahead.makerDone = true;
      ahead.madeTexts[number % kMadeTextBlocks] = std::move(block);
      ahead.textsMade = number + 1;
      done = ahead.makerDone;  // read under the mutex: the reader may set it
    }
    ahead.textMade.notify_one();
    if (done) return;
  }
}

// The next made text block; nullptr without a maker, or once it stopped.
std::unique_ptr<std::string> TakeTextBlock(ReadAhead& ahead) {
  if (!ahead.blockMaker.joinable()) return nullptr;
  std::unique_ptr<std::string> block;
  {
    std::unique_lock lock(ahead.mutex);
    ahead.textMade.wait(lock,
                        [&] { return ahead.textsMade > ahead.textsTaken || ahead.makerDone; });
    if (ahead.textsMade == ahead.textsTaken) return nullptr;
    block = std::move(ahead.madeTexts[ahead.textsTaken % kMadeTextBlocks]);
    ++ahead.textsTaken;
  }
  ahead.textTaken.notify_one();
  return block;
}

// Tells the maker that no more blocks are wanted.
void StopMakingTextBlocks(ReadAhead& ahead) {
  {
    std::lock_guard lock(ahead.mutex);
    ahead.makerDone = true;
  }
  ahead.textTaken.notify_one();
}

void ReadBatches(ReadAhead& ahead) {
  BatchPlan plan;
  for (;;) {
    LineBatch* batch;
    std::unique_ptr<std::string> block = TakeTextBlock(ahead);
    {
      std::unique_lock lock(ahead.mutex);
      // A batch is free again once both the read phase and the checks are
      // done with it.
      ahead.roomFreed.wait(lock, [&] {
        return ahead.abandoned ||
               ahead.filled - std::min(ahead.released, ahead.checked) < kReadAheadBatches;
      });
      if (ahead.abandoned) break;
      batch = &ahead.batches[ahead.filled % kReadAheadBatches];
      batch->analyzed = false;
      batch->checksReady = false;
    }
    FillBatch(*ahead.input, ahead.graphicsInput, ahead.check != nullptr,
              NextBatchBytes(plan, ahead), *batch, ahead.texts, std::move(block));
    batch->firstLine = ahead.linesRead;
    ahead.linesRead += static_cast<int64_t>(batch->ends.size());
    // Once handed over, the batch is the others' to read, and soon to refill.
    const bool last = batch->endsInput;
    {
      std::lock_guard lock(ahead.mutex);
      ++ahead.filled;
      if (last) ahead.readerDone = true;
    }
    ahead.batchFilled.notify_all();
    if (last) break;
  }
  StopMakingTextBlocks(ahead);
}

// Waits under the lock until the reader has filled batch `number`; nullptr
// when it never will (the input ended before it) or the read phase failed.
LineBatch* WaitForFilledBatch(ReadAhead& ahead, std::unique_lock<std::mutex>& lock, size_t number) {
  ahead.batchFilled.wait(
      lock, [&] { return ahead.filled > number || ahead.readerDone || ahead.abandoned; });
  if (ahead.filled <= number || ahead.abandoned) return nullptr;
  return &ahead.batches[number % kReadAheadBatches];
}

// Analyzes the next batch no other analyzer took, until the last.
void AnalyzeBatches(ReadAhead& ahead) {
  for (;;) {
    LineBatch* batch;
    {
      std::unique_lock lock(ahead.mutex);
      ahead.batchFilled.wait(lock, [&] {
        return ahead.filled > ahead.nextToAnalyze || ahead.readerDone || ahead.abandoned;
      });
      // The number is the one not taken when this analyzer woke, which
      // another may have taken while it waited.
      if (ahead.filled > ahead.nextToAnalyze && !ahead.abandoned)
        batch = &ahead.batches[ahead.nextToAnalyze++ % kReadAheadBatches];
      else
        batch = nullptr;
    }
    if (batch == nullptr) return;
    AnalyzeBatch(*batch, true, ahead.origins);
    if (ahead.checksAhead) CheckBatchPart(*batch, ahead.check->switches);
    {
      std::lock_guard lock(ahead.mutex);
      batch->analyzed = true;
    }
    ahead.batchAnalyzed.notify_all();
  }
}

// Checks the batches in their order: each batch's checks, made by its
// analyzer, are joined to those before; where that cannot be (a comment or
// assembler block goes on into the batch, or no analyzer checked it), its
// lines are checked here one by one.
void CheckBatches(ReadAhead& ahead) {
  for (size_t number = 0;; ++number) {
    LineBatch* batch;
    {
      std::unique_lock lock(ahead.mutex);
      batch = WaitForFilledBatch(ahead, lock, number);
      if (batch == nullptr) return;
      if (ahead.checksAhead)
        ahead.batchAnalyzed.wait(lock, [&] { return batch->analyzed || ahead.abandoned; });
      if (ahead.abandoned) return;
    }
    if (batch->checksReady && MergeBalancePart(*ahead.check, batch->checks))
      ahead.checkedLines += static_cast<int64_t>(batch->ends.size());
    else
      CheckBatch(ahead, *batch);
    const bool last = batch->endsInput;
    {
      std::lock_guard lock(ahead.mutex);
      ++ahead.checked;
    }
    ahead.roomFreed.notify_all();
    if (last) return;
  }
}

// A spare text block of the caller's with room for `bytes` and not much
// more (the reader fills a block's whole room), emptied; else nullptr.
std::unique_ptr<std::string> TakeSpareText(ReadAhead& ahead, size_t bytes) {
  if (ahead.spareTexts == nullptr) return nullptr;
  std::vector<std::unique_ptr<std::string>>& spare = *ahead.spareTexts;
  for (size_t i = spare.size(); i-- > 0;) {
    const size_t room = spare[i]->capacity();
    if (room < bytes || (bytes > 0 && room / 4 > bytes)) continue;
    std::unique_ptr<std::string> block = std::move(spare[i]);
    spare.erase(spare.begin() + static_cast<std::ptrdiff_t>(i));
    block->clear();
    return block;
  }
  return nullptr;
}

// The text a batch read on the read phase's own thread takes: a small
// source's whole text in one block of about its size.
size_t ThreadlessBatchBytes(const ReadAhead& ahead) {
  const size_t size = ahead.input->sizeHint;
  return size > 0 && size < kBatchBytes ? size : kBatchBytes;
}

// Makes the next batch current; false when there is none.
bool TakeNextBatch(ReadAhead& ahead) {
  if (ahead.holding) {
    const LineBatch& done = ahead.batches[(ahead.batch - 1) % kReadAheadBatches];
    if (done.readFailed)
      FailConversion("Cannot read file " + ahead.input->name, ahead.input->error);
    if (done.outOfMemory) FailConversion(kOutOfStringSpaceMessage);
    if (ahead.keptPlaces != nullptr)
      AppendLinePlaces(*ahead.keptPlaces, done.places, done.ends.size());
    const bool last = done.endsInput;
    {
      std::lock_guard lock(ahead.mutex);
      ++ahead.released;
      // Without a checker of their own, the checks were done with the batch
      // when it was taken.
      if (!ahead.checker.joinable()) ++ahead.checked;
    }
    ahead.roomFreed.notify_all();
    ahead.holding = false;
    if (last) return false;
  }
  LineBatch& next = ahead.batches[ahead.batch % kReadAheadBatches];
  if (ahead.analyzing) {
    std::unique_lock lock(ahead.mutex);
    ahead.batchAnalyzed.wait(lock, [&] { return ahead.filled > ahead.batch && next.analyzed; });
  } else if (ahead.reader.joinable()) {
    {
      std::unique_lock lock(ahead.mutex);
      ahead.batchFilled.wait(lock, [&] { return ahead.filled > ahead.batch; });
    }
    AnalyzeBatch(next, false, ahead.origins);
    // The checker may wait for it: it checks the lines itself.
    {
      std::lock_guard lock(ahead.mutex);
      next.analyzed = true;
    }
    ahead.batchAnalyzed.notify_all();
  } else {
    // Alone, with the caller's spare blocks first.
    const size_t bytes = ThreadlessBatchBytes(ahead);
    FillBatch(*ahead.input, ahead.graphicsInput, ahead.check != nullptr, bytes, next, ahead.texts,
              TakeSpareText(ahead, TextBlockSize(bytes)));
    if (next.shapedText == nullptr) next.shapedText = TakeSpareText(ahead, 0);
    AnalyzeBatch(next, false, ahead.origins);
  }
  if (next.analysisFailed) FailConversion(kOutOfStringSpaceMessage);
  if (ahead.check != nullptr && !ahead.checker.joinable()) CheckBatch(ahead, next);
  ahead.linesBeforeCurrent = ahead.linesBeforeNext;
  ahead.linesBeforeNext += next.ends.size();
  ++ahead.batch;
  ahead.line = 0;
  ahead.holding = true;
  return true;
}

}  // namespace

ReadAheadHandle StartReadAhead(TextInput& input, bool graphicsInput,
                               const ReadAheadOptions& options) {
  ReadAheadHandle handle(new ReadAhead);
  ReadAhead& ahead = *handle;
  ahead.input = &input;
  ahead.graphicsInput = graphicsInput;
  ahead.check = options.check;
  ahead.spareTexts = options.spareTexts;
  ahead.origins = options.origins;
  ahead.keptPlaces = options.check != nullptr ? options.keptPlaces : nullptr;
  const int processors =
      options.processors > 0 ? std::min(options.processors, UsableCores()) : UsableCores();
  // On a single processor the helpers would only take turns with the read
  // phase: the lines are then read as they are needed.
  if (processors < 2) return handle;
  // Without any analyzer, each batch is analyzed here when it is taken. Set
  // before any helper starts: the reader and the maker plan by it.
  ahead.analyzerCount =
      std::clamp<size_t>(static_cast<size_t>(processors) / 2, 2, kReadAheadAnalyzers);
  // The file's blocks come from a thread of their own too, so that the
  // reader only splits them into lines.
  StartBlockPrefetch(input);
  // Without the maker, the reader makes its own blocks.
  ahead.blockMaker = StartHelperThread([&ahead] { MakeTextBlocks(ahead); });
  ahead.reader = StartHelperThread([&ahead] { ReadBatches(ahead); });
  if (!ahead.reader.joinable()) StopMakingTextBlocks(ahead);
  // The analyzers check their batches' lines side by side; the checker joins
  // what they found in order. Without a checker, the lines are checked one
  // by one where each batch is taken.
  ahead.checksAhead = ahead.check != nullptr && ahead.reader.joinable();
  if (ahead.checksAhead) ahead.checker = StartHelperThread([&ahead] { CheckBatches(ahead); });
  for (size_t k = 0; k < ahead.analyzerCount && ahead.reader.joinable(); ++k) {
    ahead.analyzers[k] = StartHelperThread([&ahead] { AnalyzeBatches(ahead); });
    if (ahead.analyzers[k].joinable()) ahead.analyzing = true;
  }
  return handle;
}

SourceLine NextSourceLine(ReadAhead& ahead) {
  while (!ahead.ended) {
    if (ahead.holding) {
      const LineBatch& current = ahead.batches[(ahead.batch - 1) % kReadAheadBatches];
      if (ahead.line < current.ends.size()) return BatchLine(current, ahead.line++);
    }
    if (!TakeNextBatch(ahead)) ahead.ended = true;
  }
  return {{}, kInputEnded, kNoKeyword};
}

ShapedRun NextShapedLines(ReadAhead& ahead) {
  while (!ahead.ended) {
    if (ahead.holding) {
      const LineBatch& current = ahead.batches[(ahead.batch - 1) % kReadAheadBatches];
      if (ahead.line == current.ends.size()) {
        if (!TakeNextBatch(ahead)) ahead.ended = true;
        continue;
      }
      if (ahead.line >= current.shapedLines || current.shapedFrom[ahead.line] == kNotShaped)
        return {};
      const size_t from = current.shapedFrom[ahead.line];
      ahead.line = current.shapedLines;
      return {current.shaped.data() + from,
              current.shaped.size() - from,
              current.text->data(),
              current.shapedText != nullptr ? current.shapedText->data() : nullptr,
              ahead.origins ? current.origins.data() + from : nullptr,
              current.originPieces.data(),
              ahead.linesBeforeCurrent + 1};
    }
    if (!TakeNextBatch(ahead)) ahead.ended = true;
  }
  return {};
}

uint64_t LastSourceLineNumber(const ReadAhead& ahead) {
  return ahead.linesBeforeCurrent + ahead.line;
}

namespace {

void JoinHelpers(ReadAhead& ahead) {
  for (HelperThread& analyzer : ahead.analyzers)
    if (analyzer.joinable()) analyzer.join();
  if (ahead.reader.joinable()) ahead.reader.join();
  if (ahead.blockMaker.joinable()) ahead.blockMaker.join();
  if (ahead.checker.joinable()) ahead.checker.join();
  if (ahead.input != nullptr) StopBlockPrefetch(*ahead.input);
}

}  // namespace

void ReadAheadEnd::operator()(ReadAhead* ahead) const {
  if (!ahead->stopped) {
    {
      std::lock_guard lock(ahead->mutex);
      ahead->abandoned = true;
      ahead->makerDone = true;
    }
    for (std::condition_variable* waiters :
         {&ahead->roomFreed, &ahead->batchFilled, &ahead->batchAnalyzed, &ahead->textMade,
          &ahead->textTaken})
      waiters->notify_all();
    JoinHelpers(*ahead);
  }
  delete ahead;
}

std::vector<std::unique_ptr<std::string>> StopReadAhead(ReadAhead& ahead) {
  JoinHelpers(ahead);
  ahead.stopped = true;
  for (LineBatch& batch : ahead.batches)
    for (std::unique_ptr<std::string>* block : {&batch.text, &batch.shapedText})
      if (*block != nullptr) ahead.texts.push_back(std::move(*block));
  return std::move(ahead.texts);
}
