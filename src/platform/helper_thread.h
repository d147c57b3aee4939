// Helper threads of a run. Every signal is blocked on them, so that the main
// thread alone handles a signal (and gives the terminal back before the
// process ends). What a helper gets is asked for on its own thread only: the
// defaults of the host process's other threads stay as they are.
#pragma once

#include <cstddef>
#include <functional>

// What a system part keeps of one helper thread (helper_thread_posix.cpp,
// helper_thread_windows.cpp).
struct HelperThreadRecord;

// One helper thread, or none. As a std::thread: joinable until it is joined,
// and it must be joined before it goes (one that is not ends the process, as
// a std::thread's would: that is a fault of the caller's).
class HelperThread {
 public:
  HelperThread() = default;
  explicit HelperThread(HelperThreadRecord* record) : record_(record) {}
  HelperThread(HelperThread&& other) noexcept;
  HelperThread& operator=(HelperThread&& other) noexcept;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  ~HelperThread();

  bool joinable() const { return record_ != nullptr; }
  // Waits for the work to end.
  void join();

 private:
  HelperThreadRecord* record_ = nullptr;
};

// Starts `work` on a thread of its own; the result is not joinable when no
// thread can be had, and the caller then does the work some other way.
HelperThread StartHelperThread(std::function<void()> work);

// The stack a helper thread gets on Linux: the helpers need little (no deep
// calls, no large locals); the sanitizers' frames take several times more.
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

// From the system parts, for helper_thread.cpp: waits for the record's
// thread to end and lets go of the record.
void JoinHelperThread(HelperThreadRecord* record);

// From helper_thread_linux.cpp and helper_thread_portable.cpp, for
// helper_thread_posix.cpp: the stack size a helper asks for, 0 for the
// system's own default.
size_t HelperThreadStackSize();
