#include <pthread.h>
#include <signal.h>

#include <new>
#include <utility>

#include "platform/helper_thread.h"

struct HelperThreadRecord {
  pthread_t thread;
  std::function<void()> work;
};

namespace {

// Work that throws ends the process, as it would on a std::thread.
void* RunHelper(void* record) noexcept {
  static_cast<HelperThreadRecord*>(record)->work();
  return nullptr;
}

}  // namespace

HelperThread StartHelperThread(std::function<void()> work) {
  // Not even the thread's own record: the work is done without it.
  HelperThreadRecord* record = new (std::nothrow) HelperThreadRecord{{}, std::move(work)};
  if (record == nullptr) return HelperThread();
  // The stack is this thread's own attribute, never the process's default.
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete record;
    return HelperThread();
  }
  const size_t stack = HelperThreadStackSize();
  if (stack != 0) pthread_attr_setstacksize(&attributes, stack);
  // The new thread inherits the mask in force while it is created.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  const int created = pthread_create(&record->thread, &attributes, RunHelper, record);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete record;
    return HelperThread();
  }
  return HelperThread(record);
}

void JoinHelperThread(HelperThreadRecord* record) {
  pthread_join(record->thread, nullptr);
  delete record;
}
