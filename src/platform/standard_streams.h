// Standard output and error as a program without a screen uses them: lines of
// text for scripts and editors, a write failure on standard output known.
#pragma once

#include <string_view>

// Standard input and output as C-runtime descriptors, alike on every system.
inline constexpr int kStandardInputDescriptor = 0;
inline constexpr int kStandardOutputDescriptor = 1;

// Writes the bytes to standard output whole. False when a write failed (a
// full disk, a closed pipe): the caller says so and ends with status 1.
bool WriteStandardOutput(std::string_view bytes);

// Writes the bytes to standard error; a failure there has nowhere to be told.
void WriteStandardError(std::string_view bytes);

// True when standard error is a terminal (where a progress line may show).
bool StandardErrorIsTerminal();

// The columns of the terminal standard error shows on now (it may have been
// resized since the last call); 0 when not known.
int StandardErrorColumns();
