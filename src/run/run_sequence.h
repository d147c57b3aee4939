// One run from start to summary.
#pragma once

// The program: refuses arguments, runs the form, reads the source and writes
// the three files. Returns the exit status of a complete run.
int RunProgram(int argc, char** argv);
