// The nesting layout pass shared by the graphics and expanded writers: gives
// every stored line a depth, a branch marker and a case-label pad.
#pragma once

#include <cstdint>
#include <string_view>

#include "format/graphics_format.h"  // BranchMarker, with the bytes it is drawn with
#include "keywords/block_stack.h"
#include "keywords/keyword_tables.h"

struct LayoutLine {
  int64_t depth;  // 0 or less draws nothing
  BranchMarker marker;
  int64_t pad;  // blanks of the case-label pad
};

struct LayoutState {
  int64_t depth = 0;
  KeywordCode code = kNoKeyword;
  KeywordCode previousCode = kNoKeyword;
  bool pendingIncrement = false;
  bool caseMode = false;
  bool labelSeen = false;
  int64_t widest = 0;  // the store's widestLabelColumn
  // The pass's own stack: a copy of the state goes on from the same place.
  // Its fullPushes are the pass's "private stack full" messages.
  BlockStack stack;
};

// Empties the block stack and resets the state.
void StartLayout(LayoutState& state, int64_t widestLabelColumn);

// The layout of the next stored line, whose lead keyword code (as
// MatchLeadKeyword gives it for the text) the store kept.
LayoutLine NextLayoutLine(LayoutState& state, std::string_view text, KeywordCode leadCode);
