// The numbered flow-graphics file: "%4d:" bars, marker, pad, a blank, text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "intake/line_store.h"
#include "writers/laid_out_file.h"
#include "writers/layout.h"

// Appends one graphics line (with its line feed unless the text is an empty
// source line, whose own line feed ends it).
void AppendGraphicsLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                        std::string_view text);

// The same line with its bars and markers in UTF-8 ("│" for 0xB3, "┌─ " for
// DA C4 20, ...), for editors that read UTF-8; the text stays as it is.
void AppendGraphicsLineUtf8(std::string& out, size_t lineNumber, const LayoutLine& layout,
                            std::string_view text);

// How the bars and markers are written: as code page 437 bytes (the format)
// or as their UTF-8 characters.
enum class GraphicsCharacters : uint8_t { kCp437, kUtf8 };

// The line composer for those characters.
ComposeLine GraphicsLineComposer(GraphicsCharacters characters);

// The whole graphics file for the store, appended to a string.
void AppendGraphicsText(std::string& out, const LineStore& store);

struct TextOutput;

// Writes the graphics text to an open output.
void WriteGraphicsText(TextOutput& output, const LineStore& store);

// Writes the graphics file; "\nCannot access file %s" / "\nCannot write file %s".
void WriteGraphicsFile(const std::string& name, const LineStore& store);
