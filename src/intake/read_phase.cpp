#include "intake/read_phase.h"

#include <memory>
#include <new>

#include "intake/engine_failure.h"
#include "intake/line_facts.h"
#include "intake/line_shaping.h"
#include "intake/read_ahead.h"
#include "keywords/block_stack.h"
#include "keywords/keyword_tables.h"

namespace {

// Follows CASE statements over one finished line, for the widest label
// column: its leading keyword is code, its label facts those given (nullptr,
// or not found ahead: found here, when they are needed).
void FollowCase(std::string_view line, KeywordCode code, const LabelFacts* known,
                bool& caseTracking, BlockStack& stack, LineStore& store) {
  if (RoleOf(code) == NestingRole::kOpensCase) {
    caseTracking = true;
    PushBlock(stack, BlockOf(code));
  }
  if (!caseTracking) return;
  const LabelFacts labels = known != nullptr && known->found ? *known : FindLabelFacts(line);
  if (labels.colon && labels.scan == kLabelColonAndBegin) PushBlock(stack, kLabelBeginBlock);
  const int64_t column = static_cast<int64_t>(labels.column);
  if (column > store.widestLabelColumn) store.widestLabelColumn = column;
  // Fewer blocks than the layout pass pushes (no WHILE, no IF with BEGIN):
  // they only tell where the CASE ends.
  if (HasCode(kPushedInCaseCodes, code)) PushBlock(stack, BlockOf(code));
  if (RoleOf(code) == NestingRole::kCloses) PopBlock(stack);
  if (BlockStackCount(stack) == 0) caseTracking = false;
}

struct ReadPhase {
  ReadAhead* ahead = nullptr;
  LineStore* store = nullptr;
  bool caseTracking = false;
  BlockStack stack;  // the CASE follower's
  LineOrigins* origins = nullptr;
  const ShapingPieces* pieces = nullptr;  // of the line shaped here, with origins
  uint64_t shapingFrom = 0;               // the physical line shaping began with
};

// A finished line that lies in a block the store keeps.
void StoreInPlace(ReadPhase& phase, std::string_view text, KeywordCode leadCode,
                  const LabelFacts* labels) {
  FollowCase(text, leadCode, labels, phase.caseTracking, phase.stack, *phase.store);
  AppendLineInPlace(*phase.store, text, leadCode);
}

// The lines shaped ahead, stored where they lie: most lines of a source.
void StoreShapedLines(ReadPhase& phase) {
  const ShapedRun run = NextShapedLines(*phase.ahead);
  for (size_t i = 0; i < run.count; ++i) {
    const ShapedLine& line = run.lines[i];
    StoreInPlace(phase, ShapedText(run, line), line.leadCode, &line.labels);
  }
  if (phase.origins == nullptr) return;
  for (size_t i = 0; i < run.count; ++i) {
    const ShapedOrigin& origin = run.origins[i];
    if (origin.pieceCount == 0)
      NoteWholeLine(*phase.origins, run.firstLine + origin.line);
    else
      NoteShapedLine(
          *phase.origins,
          std::span<const ShapedPiece>(run.pieces + origin.firstPiece, origin.pieceCount),
          run.firstLine);
  }
}

bool TakeNextLine(void* context, SourceLine& line) {
  line = NextSourceLine(*static_cast<ReadPhase*>(context)->ahead);
  return true;
}

// A line shaped here, in a working buffer: stored as a copy.
void StoreChangedLine(void* context, std::string_view text, KeywordCode leadCode) {
  ReadPhase& phase = *static_cast<ReadPhase*>(context);
  FollowCase(text, leadCode, nullptr, phase.caseTracking, phase.stack, *phase.store);
  AppendLine(*phase.store, text, leadCode);
  if (phase.origins != nullptr)
    NoteShapedLine(*phase.origins, phase.pieces->finished, phase.shapingFrom);
}

void ReadAllLines(TextInput& source, bool graphicsInput, LineStore& store,
                  const ReadPhaseOptions& options, ReadPhase& phase) {
  ShapingBuffers buffers;
  ShapingPieces pieces;
  if (phase.origins != nullptr) {
    ClearLineOrigins(*phase.origins);
    buffers.pieces = &pieces;
    phase.pieces = &pieces;
    phase.origins->placesKept = options.check != nullptr;
  }
  ReserveLineStore(store, source.sizeHint);
  // Ended, its helpers stopped, however this returns.
  ReadAheadHandle handle = StartReadAhead(
      source, graphicsInput,
      {options.check, options.processors, options.spareTexts, phase.origins != nullptr,
       phase.origins != nullptr ? &phase.origins->places : nullptr});
  ReadAhead& ahead = *handle;
  phase.ahead = &ahead;
  for (;;) {
    StoreShapedLines(phase);
    // Where a batch edge falls inside what an IF line takes, the lines are
    // shaped here, one by one, until shaped lines begin again.
    const SourceLine line = NextSourceLine(ahead);
    // A last line without a line feed comes with the end of input; it is
    // still a line.
    if (line.result == kInputEnded && line.text.empty()) break;
    if (IsShapedLine(line.leadCode)) {
      phase.shapingFrom = LastSourceLineNumber(ahead);
      ShapeLines(line, buffers, TakeNextLine, StoreChangedLine, &phase);
    } else if (!line.text.empty()) {
      StoreInPlace(phase, line.text, line.leadCode, nullptr);
      if (phase.origins != nullptr) NoteWholeLine(*phase.origins, LastSourceLineNumber(ahead));
    }
  }
  // The lines stored in place lie in the blocks the read-ahead read them
  // into, or shaped them into.
  for (std::unique_ptr<std::string>& block : StopReadAhead(ahead))
    KeepTextBlock(store, std::move(block));
  if (options.check != nullptr) FinishBalanceCheck(*options.check);
}

}  // namespace

void RunReadPhase(TextInput& source, bool graphicsInput, LineStore& store,
                  const ReadPhaseOptions& options) {
  ReadPhase phase;
  phase.store = &store;
  phase.origins = options.origins;
  try {
    ReadAllLines(source, graphicsInput, store, options, phase);
  } catch (const std::bad_alloc&) {
    // A line too long for the memory left, in a working buffer.
    if (options.caseStack != nullptr) *options.caseStack = phase.stack;
    FailConversion(kOutOfStringSpaceMessage);
  } catch (...) {
    if (options.caseStack != nullptr) *options.caseStack = phase.stack;
    throw;
  }
  if (options.caseStack != nullptr) *options.caseStack = phase.stack;
}
