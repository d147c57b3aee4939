// For tests, fuzzing and the benchmark: the graphics file of a store, in
// memory or written on its own.
#pragma once

#include <cstdint>
#include <string>

#include "intake/line_store.h"

// The whole graphics file for the store, appended to a string.
// Returns the layout pass's "private stack full" count.
int64_t AppendGraphicsText(std::string& out, const LineStore& store);

// Writes the graphics file (see WriteFileAlone); returns its "private stack
// full" count.
int64_t WriteGraphicsFile(const std::string& name, const LineStore& store);
