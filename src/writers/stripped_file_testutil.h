// For tests, fuzzing and the benchmark: the stripped file's bytes in memory,
// or the file written on its own.
#pragma once

#include <string>

#include "intake/line_store.h"

// Every stored text followed by a line feed, appended to a string: the bytes
// the stripped file gets.
void AppendStrippedText(std::string& out, const LineStore& store);

// Writes the stripped file (see WriteFileAlone).
void WriteStrippedFile(const std::string& name, const LineStore& store);
