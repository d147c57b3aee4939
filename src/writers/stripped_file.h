// The stripped file: the store line for line, each text and a line feed.
#pragma once

#include <cstdint>

#include "intake/line_store.h"

struct TextOutput;

// Writes every stored text followed by a line feed to an open output. It has
// no layout pass: stackFull stays as it is.
void WriteStrippedText(TextOutput& output, const LineStore& store, int64_t& stackFull);
