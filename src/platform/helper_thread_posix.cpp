#include <pthread.h>
#include <signal.h>

#include <mutex>
#include <new>
#include <system_error>

#include "platform/helper_thread.h"

std::thread StartHelperThread(std::function<void()> work) {
  static std::once_flag bounded;
  std::call_once(bounded, BoundHelperThreadMemory);
  // The new thread inherits the mask in force while it is created.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread thread;
  try {
    thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
    // Not even the thread's own record: the work is done without it.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}
