#include "platform/standard_streams.h"

#include "platform/console_output.h"

// The console's own system writes: whole, each line feed as CR LF on Windows,
// a reader gone a failed write rather than the end of the run.
bool WriteStandardOutput(std::string_view bytes) {
  return WriteConsoleStream(1, bytes.data(), bytes.size());
}

void WriteStandardError(std::string_view bytes) {
  WriteConsoleStream(2, bytes.data(), bytes.size());
}

bool StandardErrorIsTerminal() { return IsConsoleStream(2); }

int StandardErrorColumns() { return ConsoleStreamColumns(2); }
