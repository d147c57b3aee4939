// One run from start to summary.
#pragma once

#include <string_view>

// The program: refuses arguments, runs the form, reads the source and writes
// the three files. Returns the exit status of a complete run.
int RunProgram(int argc, char** argv);

// Ends the run over a failed conversion as the screen shows it: the message
// on a line of its own below the cursor ("\nCannot open file NAME"), then
// exit status 1.
[[noreturn]] void FailRun(std::string_view message);
