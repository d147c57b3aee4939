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
// Bytes a level takes at most: the bar in UTF-8 is three.
constexpr size_t kGraphicsLevelBytesMost = kGraphicsLevelWidth - 1 + 3;

// Appends one graphics line (with its line feed unless the text is an empty
// source line, whose own line feed ends it).
void AppendGraphicsLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                        std::string_view text);

// The same line with its bars and markers in UTF-8 ("│" for 0xB3, "┌─ " for
// DA C4 20, ...), for editors that read UTF-8; the text stays as it is.
void AppendGraphicsLineUtf8(std::string& out, size_t lineNumber, const LayoutLine& layout,
                            std::string_view text);

// The whole graphics file for the store, appended to a string.
// Returns the layout pass's "private stack full" count.
int64_t AppendGraphicsText(std::string& out, const LineStore& store);

struct TextOutput;

// Writes the graphics text to an open output.
void WriteGraphicsText(TextOutput& output, const LineStore& store, int64_t& stackFull);
// The same with the bars and markers in UTF-8.
void WriteGraphicsTextUtf8(TextOutput& output, const LineStore& store, int64_t& stackFull);

// Writes the graphics file (see WriteFileInTurn); returns its "private stack
// full" count.
int64_t WriteGraphicsFile(const std::string& name, const LineStore& store);
