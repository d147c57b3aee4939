/*
 * Passes the record pointer from handle to handle, leaving null behind, so that a thread is joined
 * once; overwriting or destroying a handle still joinable terminates the process.
 */
#include "platform/helper_thread.h"

#include <exception>
#include <utility>

HelperThread::HelperThread(HelperThread&& other) noexcept
    : record_(std::exchange(other.record_, nullptr)) {}

HelperThread& HelperThread::operator=(HelperThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) std::terminate();
    record_ = std::exchange(other.record_, nullptr);
  }
  return *this;
}

HelperThread::~HelperThread() {
  if (joinable()) std::terminate();
}

void HelperThread::join() {
  if (!joinable()) return;
  JoinHelperThread(std::exchange(record_, nullptr));
}
