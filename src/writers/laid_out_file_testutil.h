// For tests, fuzzing and the benchmark: one output file written on its own.
#pragma once

#include <cstdint>
#include <string>

#include "intake/line_store.h"
#include "writers/laid_out_file.h"

// Creates the named file, writes it and puts it in place, its old file let go
// after the process; returns the layout pass's "private stack full" count.
// Fails (EngineFailure) with "Cannot access file NAME" when it cannot be
// created and "Cannot write file NAME" when it cannot be written, the old file
// whole and no temporary left, as a conversion does.
int64_t WriteFileAlone(const std::string& name, const LineStore& store, WriteFileText write);
