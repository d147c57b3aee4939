// For tests, fuzzing and the benchmark: the expanded file of a store, in
// memory or written on its own.
#pragma once

#include <cstdint>
#include <string>

#include "intake/line_store.h"

// Returns the layout pass's "private stack full" count.
int64_t AppendExpandedText(std::string& out, const LineStore& store);

// Writes the expanded file (see WriteFileAlone); returns its "private stack
// full" count.
int64_t WriteExpandedFile(const std::string& name, const LineStore& store);
