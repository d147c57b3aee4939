#include "platform/standard_streams.h"

#include "platform/console_output.h"

bool WriteStandardOutput(std::string_view bytes) { return WriteStandardStream(1, bytes); }

void WriteStandardError(std::string_view bytes) { WriteStandardStream(2, bytes); }

bool StandardErrorIsTerminal() { return IsConsoleStream(2); }
