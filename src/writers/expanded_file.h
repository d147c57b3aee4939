// The re-indented file: four blanks a level, pad, a blank, text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "intake/line_store.h"
#include "writers/layout.h"

// Blanks a nesting level.
constexpr size_t kExpandedLevelWidth = 4;

void AppendExpandedLine(std::string& out, const LayoutLine& layout, std::string_view text);

// Returns the layout pass's "private stack full" count.
int64_t AppendExpandedText(std::string& out, const LineStore& store);

struct TextOutput;

// Writes the expanded text to an open output.
void WriteExpandedText(TextOutput& output, const LineStore& store, int64_t& stackFull);

// Writes the expanded file (see WriteFileInTurn); returns its "private stack
// full" count.
int64_t WriteExpandedFile(const std::string& name, const LineStore& store);
