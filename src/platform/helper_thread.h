// Helper threads of a run. Every signal is blocked on them, so that the main
// thread alone handles a signal (and gives the terminal back before the
// process ends).
#pragma once

#include <functional>
#include <thread>

// Starts `work` on a thread of its own; the result is not joinable when no
// thread can be had, and the caller then does the work some other way.
std::thread StartHelperThread(std::function<void()> work);
