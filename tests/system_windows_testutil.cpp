/*
 * Backs the shared test helpers with the Windows C runtime and Win32 calls. Pipe bytes pass
 * through unchanged in binary mode, so turning CR LF into LF is a separate step on the collected
 * text. The time limit keeps one timer handle for the whole program, so a new limit replaces the
 * last.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "tests/system_testutil.h"

bool OpenTestPipe(int fds[2]) {
  // Room for everything a test writes before it reads.
  return _pipe(fds, 1 << 20, _O_BINARY) == 0;
}

std::string ReadWaitingBytes(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  std::string bytes;
  char buffer[65536];
  DWORD ready = 0;
  // Peeking first keeps _read from blocking on an empty pipe; a failed peek also ends the loop.
  while (PeekNamedPipe(handle, nullptr, 0, nullptr, &ready, nullptr) && ready > 0) {
    int n = _read(fd, buffer, sizeof buffer < ready ? sizeof buffer : ready);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::string ReadAllBytes(int fd) {
  std::string bytes;
  char buffer[65536];
  for (int n; (n = _read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

bool WriteAllBytes(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void CloseTestDescriptor(int fd) { _close(fd); }

std::string WithLineFeeds(std::string bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Drops a CR only right before an LF: "a\r\r\n" becomes "a\r\n".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out.push_back(bytes[i]);
  }
  return out;
}

namespace {

HANDLE limitTimer = nullptr;

void CALLBACK TimeIsUp(void*, BOOLEAN) {
  std::fputs("\nThe test ran past its time limit.\n", stderr);
  // Runs on a timer thread while the test may still hang, so it exits without running destructors
  // or atexit handlers.
  std::_Exit(1);
}

}  // namespace

void LimitTestTime(int seconds) {
  if (limitTimer != nullptr) {
    // INVALID_HANDLE_VALUE makes the deletion wait for a callback already running.
    DeleteTimerQueueTimer(nullptr, limitTimer, INVALID_HANDLE_VALUE);
    limitTimer = nullptr;
  }
  if (seconds > 0)
    CreateTimerQueueTimer(&limitTimer, nullptr, TimeIsUp, nullptr,
                          static_cast<DWORD>(seconds) * 1000, 0, WT_EXECUTEONLYONCE);
}
