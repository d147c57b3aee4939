// The numbered flow-graphics file: "%4d:" bars, marker, pad, a blank, text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "intake/line_store.h"
#include "writers/layout.h"

// Columns a nesting level: its bar and the blanks after it.
constexpr size_t kGraphicsLevelWidth = 4;

// Appends one graphics line (with its line feed unless the text is an empty
// source line, whose own line feed ends it).
void AppendGraphicsLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                        std::string_view text);

// The whole graphics file for the store, appended to a string.
// Returns the layout pass's "private stack full" count.
int64_t AppendGraphicsText(std::string& out, const LineStore& store);

struct TextOutput;

// Writes the graphics text to an open output.
void WriteGraphicsText(TextOutput& output, const LineStore& store, int64_t& stackFull);

// Writes the graphics file (see WriteFileInTurn); returns its "private stack
// full" count.
int64_t WriteGraphicsFile(const std::string& name, const LineStore& store);
