// The one way out of the process: every fatal condition and the normal end go
// through EndProcess, which first gives the terminal back and drops any output
// file that was still being written.
#pragma once

#include <functional>
#include <string_view>

// Registers a hook that runs once when the process ends, by EndProcess or by a
// terminating signal. Hooks run newest first and must be async-signal-safe.
void AtProcessEnd(void (*hook)());

// Runs the registered hooks (once; later calls do nothing), with every signal
// held until they are done.
void RunProcessEndHooks();

// Flushes the console output, runs the hooks and ends the process.
[[noreturn]] void EndProcess(int status);

// Prints the message on the console where the cursor stands and ends the
// process with status 1.
[[noreturn]] void Fatal(std::string_view message);

// From the system parts (process_posix.cpp, process_windows.cpp): runs work
// with the interruptions that end the process held off until it is done
// (every signal blocked; on Windows the console's interrupt handler waits).
void WithInterruptionsHeld(const std::function<void()>& work);
