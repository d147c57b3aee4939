// Interruptions on POSIX are signals.
#include <signal.h>

#include "platform/process.h"

void WithInterruptionsHeld(const std::function<void()>& work) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  work();
  // Restores the caller's mask instead of unblocking everything, so a nested call keeps signals
  // held.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
