// Console output on Windows: a console is drawn through the screen model; a
// file or pipe takes the text with each line feed as carriage return and line
// feed, as DOS text streams wrote it.
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/console_output.h"

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

bool IsConsoleStream(int fd) {
  DWORD mode;
  return GetConsoleMode(HandleOf(fd), &mode) != 0;
}

void WriteConsoleStream(int fd, const char* data, size_t size) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return;
  std::string text;
  text.reserve(size + size / 16);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') text += '\r';
    text += data[i];
  }
  const char* next = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    // The messages are for the user; a reader that went away costs nothing.
    if (!WriteFile(handle, next, ask, &written, nullptr) || written == 0) return;
    next += written;
    left -= written;
  }
}
