// An output file as a text stream. The bytes go to a temporary file in the
// same directory, which replaces the named file only after a checked close,
// so a failed write never costs the user the file that stood there before
// (which may be the very source of the run).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TextOutput {
  int fd = -1;
  std::string name;       // as the run names it, for the messages
  std::string finalPath;  // where the file lands (a symbolic link is followed)
  std::string tempPath;   // empty when writing in place (a device or fifo)
  std::string buffer;     // bytes not yet written
};

// Creates the output. False when the file cannot be created there ("Cannot
// access file").
bool CreateTextOutput(TextOutput& output, const std::string& name);

// Appends bytes; they are written in large blocks. A failed write ends the
// run with "\nCannot write file <name>".
void WriteTextOutput(TextOutput& output, std::string_view bytes);

// Flushes, closes and puts the file in place; any failure ends the run with
// "\nCannot write file <name>" and leaves the old file whole.
void CloseTextOutput(TextOutput& output);
