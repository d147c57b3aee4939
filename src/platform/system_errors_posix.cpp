#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system_errors.h"

namespace {

// The GNU strerror_r hands back its own text or the room; the POSIX one
// fills the room and says whether it could.
[[maybe_unused]] std::string Words(const char* text, const char*, int) { return text; }
[[maybe_unused]] std::string Words(int result, const char* room, int error) {
  return result == 0 ? std::string(room) : "Error " + std::to_string(error);
}

}  // namespace

int LastSystemError() { return errno; }

ErrorCure CureOf(int error) {
  switch (error) {
    case EMFILE:
    case kNoNameRecordFree: return ErrorCure::kAnotherJobsEnd;
    case ENFILE:
    case ENOMEM:
    case ENOSPC:
    case EDQUOT:
    case ENOBUFS:
    case EFBIG:
    case EIO: return ErrorCure::kNoCure;
    default: return ErrorCure::kNone;
  }
}

std::string SystemErrorText(int error) {
  if (error == kNoNameRecordFree) return "Too many temporary files at once";
  char room[256] = {};
  return Words(strerror_r(error, room, sizeof room), room, error);
}
