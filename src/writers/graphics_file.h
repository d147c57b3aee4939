// The numbered flow-graphics file: number, colon, bars, marker, pad, a blank,
// text, in the format of format/graphics_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "intake/line_store.h"
#include "writers/layout.h"

// Appends one graphics line (with its line feed unless the text is an empty
// source line, whose own line feed ends it).
void AppendGraphicsLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                        std::string_view text);

// The same line with its bars and markers in UTF-8 ("│" for 0xB3, "┌─ " for
// DA C4 20, ...), for editors that read UTF-8; the text stays as it is.
void AppendGraphicsLineUtf8(std::string& out, size_t lineNumber, const LayoutLine& layout,
                            std::string_view text);

struct TextOutput;

// Writes the graphics text to an open output.
void WriteGraphicsText(TextOutput& output, const LineStore& store, int64_t& stackFull);
// The same with the bars and markers in UTF-8.
void WriteGraphicsTextUtf8(TextOutput& output, const LineStore& store, int64_t& stackFull);
