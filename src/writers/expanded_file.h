// The re-indented file: four blanks a level, pad, a blank, text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "intake/line_store.h"
#include "writers/layout.h"

// Blanks a nesting level.
constexpr size_t kExpandedLevelWidth = 4;

void AppendExpandedLine(std::string& out, const LayoutLine& layout, std::string_view text);

void AppendExpandedText(std::string& out, const LineStore& store);

struct TextOutput;

// Writes the expanded text to an open output.
void WriteExpandedText(TextOutput& output, const LineStore& store);

// Writes the expanded file; "\nCannot access file %s" / "\nCannot write file %s".
void WriteExpandedFile(const std::string& name, const LineStore& store);
