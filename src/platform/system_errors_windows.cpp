/*
 * Reads, sorts and words Win32 error codes, which are not errno values. The guard's own -1 is no
 * system code, so it is matched by name before Windows is asked for a text.
 */
#include <windows.h>

#include <string>

#include "platform/system_errors.h"

// Call it straight after the failure, since a later system call may overwrite the thread's code.
int LastSystemError() { return static_cast<int>(GetLastError()); }

ErrorCure CureOf(int error) {
  switch (error) {
    case ERROR_TOO_MANY_OPEN_FILES:
    case kNoNameRecordFree: return ErrorCure::kAnotherJobsEnd;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_IO_DEVICE:
    case ERROR_CRC: return ErrorCure::kNoCure;
    default: return ErrorCure::kNone;
  }
}

std::string SystemErrorText(int error) {
  if (error == kNoNameRecordFree) return "Too many temporary files at once";
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer through this argument,
  // hence the cast and the LocalFree below.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words =
      length > 0 && text != nullptr ? std::string(text, length) : "Error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  // System messages usually end in ".\r\n".
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.'))
    words.pop_back();
  return words;
}
