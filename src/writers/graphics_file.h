// The numbered flow-graphics file: "%4d:" bars, marker, pad, a blank, text.
#pragma once

#include <cstddef>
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
void AppendGraphicsText(std::string& out, const LineStore& store);

struct TextOutput;

// Writes the graphics text to an open output.
void WriteGraphicsText(TextOutput& output, const LineStore& store);

// Writes the graphics file; "\nCannot access file %s" / "\nCannot write file %s".
void WriteGraphicsFile(const std::string& name, const LineStore& store);
