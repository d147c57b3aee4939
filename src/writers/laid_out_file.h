// What the graphics and expanded writers share: one fresh layout pass over the
// whole store, each line composed by the writer's own format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "intake/line_store.h"
#include "keywords/block_stack.h"
#include "writers/layout.h"

// The levels a line's depth draws (bars, or the expanded file's indent): none
// at 0 or less, and no more than the block stack holds. A text whose blocks
// never close would otherwise widen every later line by four columns; its
// depth still counts on beyond what is drawn.
constexpr int64_t kMostDrawnLevels = kBlockStackCapacity;
inline size_t DrawnLevels(int64_t depth) {
  if (depth <= 0) return 0;
  return static_cast<size_t>(depth < kMostDrawnLevels ? depth : kMostDrawnLevels);
}

// Appends a line's stored text and its line feed. An empty source line is
// stored as its own line feed, which ends the line.
inline void AppendTextAndLineEnd(std::string& out, std::string_view text) {
  out.append(text);
  if (text.empty() || text.front() != '\n') out.push_back('\n');
}

// Appends one composed line; lineNumber counts stored lines from 1.
using ComposeLine = void (*)(std::string& out, size_t lineNumber, const LayoutLine& layout,
                             std::string_view text);

// The composed lines of the whole store, appended to a string; the layout
// pass's "private stack full" messages: how many.
int64_t AppendLaidOutText(std::string& out, const LineStore& store, ComposeLine compose);

// The layout pass alone over the whole store, composing nothing: its
// "private stack full" count, the one each laid-out file's pass gives.
int64_t LayoutStackFull(const LineStore& store);

struct TextOutput;

// Writes the composed lines to an open output in large chunks. stackFull
// gets the layout pass's "private stack full" count, also when composing runs
// out of memory (std::bad_alloc leaves here then: the pushes before it).
void WriteLaidOutText(TextOutput& output, const LineStore& store, ComposeLine compose,
                      int64_t& stackFull);

// One file's whole text to an open output, as the three writers give it.
using WriteFileText = void (*)(TextOutput& output, const LineStore& store, int64_t& stackFull);
