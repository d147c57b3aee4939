// Standard output as the system uses it: while it is a terminal it is the
// console, and every byte shows at once at the screen cursor; when redirected,
// the bytes go unchanged (code page 437, line feeds) to the file or pipe.
#pragma once

#include <cstddef>
#include <string_view>

// Writes the bytes to standard output. A failed write never stops the run;
// where standard output is not the console it is remembered, for the end.
void ConsoleWrite(std::string_view bytes);

// True when standard output is not the console and a write to it failed (a
// full disk, a reader that went away): the run is then not complete for a
// script that reads it, and says so at its end (EndProcess).
bool ConsoleWriteFailed();

// True while standard output is the console (a terminal), false when it is
// redirected: what is laid out on the screen is then printed line by line.
bool ConsoleShowsScreen();

// Hands everything still buffered to standard output, and brings the terminal
// up to date with the screen.
void ConsoleFlush();

// Fixes where console output goes instead of asking at the first write whether
// standard output is a terminal: through the screen model (toScreen), or
// unchanged to fd (a C-runtime descriptor). For tests, which must neither depend on nor draw on the
// terminal of whoever runs them.
void SetConsoleOutput(bool toScreen, int fd);

// Back to asking at the next write, as at process start (tests).
void ResetConsoleOutput();

// From the system parts (console_output_posix.cpp, console_output_windows.cpp):

// True when fd is the console (a terminal) rather than a file or pipe.
bool IsConsoleStream(int fd);

// The columns of the terminal or console window fd shows on; 0 when not
// known (not a terminal).
int ConsoleStreamColumns(int fd);

// Writes the bytes of redirected console output to fd, whole; false when a
// write failed (the rest is dropped). A reader that went away does not end
// the run. On Windows each line feed goes out as carriage return and line
// feed.
bool WriteConsoleStream(int fd, const char* data, size_t size);

// Writes the message to standard error, as it is; nothing when that fails.
void WriteErrorStream(std::string_view message);
