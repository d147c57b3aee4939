#include "writers/layout.h"

namespace {

// Only the BEGIN entry of the split table matters to an IF line here, and the
// matcher finds each entry on its own, so a table of that entry alone gives
// the same answer without scanning the line for the other five.
constexpr std::string_view kSplitBeginEntry[] = {"BEGIN"};
constinit const KeywordTable SplitBeginTable = {kSplitBeginEntry, 1};
constexpr uint16_t kSplitBeginBit = KeywordBit(kSplitBeginEntry, "BEGIN");
constexpr std::string_view kRecordWord = "RECORD";

}  // namespace

void StartLayout(LayoutState& state, int64_t widestLabelColumn) {
  state = LayoutState{};
  ResetBlockStack(state.stack);
  state.widest = widestLabelColumn;
}

LayoutLine NextLayoutLine(LayoutState& state, std::string_view text, KeywordCode leadCode) {
  if (state.pendingIncrement) {
    ++state.depth;
    state.pendingIncrement = false;
  }
  BranchMarker marker = MarkerNone;
  int64_t pad = 0;

  state.previousCode = state.code;
  state.code = leadCode;
  const KeywordCode code = state.code;

  if (state.caseMode) {
    // Both label cases below need the colon entry, and most lines have no
    // colon: for those the scan could only find BEGIN, which alone decides
    // nothing, so it is not made.
    const bool colon = text.find(':') != std::string_view::npos;
    const int64_t column = colon ? static_cast<int64_t>(LabelTextColumn(text)) : 0;
    const int64_t count = state.widest - column;
    size_t unusedEnd = 0;
    const uint16_t labels = colon ? ScanKeywords(LabelKeywordTable, text, unusedEnd) : 0;
    if (labels == kLabelColonAndBegin) {
      marker = MarkerOpen;
      state.pendingIncrement = true;
      PushBlock(state.stack, kLabelBeginBlock);
    } else if (labels == kLabelColon && column != 0 && !state.labelSeen) {
      // The first label of a CASE (or after a closing line in it) is drawn
      // one level in at once.
      ++state.depth;
    }
    state.labelSeen = true;
    if (BlockStackCount(state.stack) == 0) state.caseMode = false;
    pad = count + 1 > 0 ? count + 1 : 0;
  }

  // Any keyword line ends an open TYPE, CONST or VAR section.
  if (code != kNoKeyword && IsSectionBlock(PeekBlock(state.stack, 1))) {
    ResetBlockStack(state.stack);
    state.depth = 0;
  }

  switch (RoleOf(code)) {
    case NestingRole::kOpens: {
      BlockCode pushed = BlockOf(code);
      if (LeadKeywordOf(code).pushesWithBegin) {
        size_t unusedEnd = 0;
        if (ScanKeywords(SplitBeginTable, text, unusedEnd) & kSplitBeginBit)
          pushed = WithBeginBlockOf(code);
      }
      PushBlock(state.stack, pushed);
      state.pendingIncrement = true;
      marker = MarkerOpen;
      break;
    }
    case NestingRole::kCloses:
      if (LeadKeywordOf(code).closesIfBelow && PeekBlock(state.stack, 2) == kIfBlock) {
        // END; of a BEGIN that stands on its own line after an IF: closes
        // both, and the IF entry stays for its ELSE or statement.
        PopBlock(state.stack);
        state.depth -= 2;
        marker = MarkerDoubleClose;
        break;
      }
      --state.depth;
      PopBlock(state.stack);
      state.labelSeen = false;
      marker = MarkerClose;
      break;
    case NestingRole::kBranches:
      if (state.previousCode == kNoKeyword && !HasSemicolon(text)) {
        --state.depth;
        state.pendingIncrement = true;
      }
      marker = MarkerBranch;
      break;
    case NestingRole::kOpensCase:
      PushBlock(state.stack, BlockOf(code));
      state.pendingIncrement = true;
      state.caseMode = true;
      marker = MarkerOpen;
      break;
    case NestingRole::kStartsSection:
      ResetBlockStack(state.stack);
      state.caseMode = false;
      PushBlock(state.stack, BlockOf(code));
      state.pendingIncrement = true;
      marker = MarkerOpen;
      break;
    case NestingRole::kStartsRoutine:
      ResetBlockStack(state.stack);
      state.depth = 0;
      break;
    case NestingRole::kNone:
      // The first RECORD line of a TYPE section opens the record.
      if (PeekBlock(state.stack, 1) == kTypeBlock &&
          FindWord(kRecordWord, text) == kRecordWord.size()) {
        ResetBlockStack(state.stack);
        state.depth = 0;
        state.pendingIncrement = true;
        marker = MarkerOpen;
      }
      // The statement with a semicolon right after an IF or ELSE ends it.
      if ((state.previousCode == kIfCode || state.previousCode == kElseCode) &&
          HasSemicolon(text)) {
        if (PeekBlock(state.stack, 1) == kIfBlock || PeekBlock(state.stack, 2) == kCaseBlock)
          --state.depth;
        PopBlock(state.stack);
        marker = MarkerClose;
      }
      break;
  }

  return LayoutLine{state.depth, marker, pad};
}
