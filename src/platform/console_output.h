// Standard output as the system uses it: while it is a terminal it is the
// console, and every byte shows at once at the screen cursor; when redirected,
// the bytes go unchanged (code page 437, line feeds) to the file or pipe.
#pragma once

#include <string_view>

// Writes the bytes to standard output. A failed write never stops the run.
void ConsoleWrite(std::string_view bytes);

// Hands everything still buffered to standard output.
void ConsoleFlush();
