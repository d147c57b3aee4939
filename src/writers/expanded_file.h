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

// Appends one expanded line (with its line feed unless the text is an empty
// source line, whose own line feed ends it); lineNumber counts stored lines
// from 1.
void AppendExpandedLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                        std::string_view text);

struct TextOutput;

// Writes the expanded text to an open output.
void WriteExpandedText(TextOutput& output, const LineStore& store, int64_t& stackFull);
