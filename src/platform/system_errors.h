// The system's reasons behind a failed call, as a run's failures carry them:
// ventrix-batch names the ones a user must hear of after its message, and
// waits out the shortages of its own process before it tries again.
#pragma once

#include <cstdint>
#include <string>

// The error of this thread's last failed system call (errno; on Windows
// GetLastError()).
int LastSystemError();

// No record free in the output guard's table for a temporary's name: the
// process holds too many at once, as with too many open files.
constexpr int kNoNameRecordFree = -1;

enum class ErrorCure : uint8_t {
  kNone,  // about the file itself (missing, refused, a folder): the message says it all
  // The process holds too much at once (open files, the guard's records):
  // another job's end may cure it.
  kAnotherJobsEnd,
  // The system ran short or failed (its file table, memory, disk space, a
  // quota, the device): waiting cures nothing, and the user is told why.
  kNoCure,
};

// Which of these an error is; 0 (no error known) is kNone.
ErrorCure CureOf(int error);

// The system's words for the error, as its own messages give them ("No space
// left on device"), without a final stop or line end.
std::string SystemErrorText(int error);
