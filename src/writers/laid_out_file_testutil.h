// For tests, fuzzing and the benchmark: one output file written on its own.
#pragma once

#include <cstdint>
#include <string>

#include "intake/line_store.h"
#include "writers/laid_out_file.h"

// Writes the named file with WriteFileInTurn, its old file let go after the
// process; returns the layout pass's "private stack full" count.
int64_t WriteFileAlone(const std::string& name, const LineStore& store, WriteFileText write);
