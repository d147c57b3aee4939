// Helper threads of a run. Every signal is blocked on them, so that the main
// thread alone handles a signal (and gives the terminal back before the
// process ends).
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

// Starts `work` on a thread of its own; the result is not joinable when no
// thread can be had, and the caller then does the work some other way.
std::thread StartHelperThread(std::function<void()> work);

// The stack a helper thread gets: the helpers need little (no deep calls, no
// large locals); the sanitizers' frames take several times more.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kHelperThreadStack = size_t{4} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kHelperThreadStack = size_t{4} << 20;
#else
constexpr size_t kHelperThreadStack = size_t{1} << 20;
#endif
#else
constexpr size_t kHelperThreadStack = size_t{1} << 20;
#endif

// From the system parts (helper_thread_linux.cpp, helper_thread_portable.cpp),
// for helper_thread_posix.cpp, once before the first helper: keeps what
// helper threads cost in address space small.
void BoundHelperThreadMemory();
