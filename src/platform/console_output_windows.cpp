// Console output on Windows: a console is drawn through the screen model; a
// file or pipe takes the text with each line feed as carriage return and line
// feed, as DOS text streams wrote it.
#include <io.h>
#include <windows.h>

#include "platform/console_output.h"
#include "platform/text_output.h"

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

bool IsConsoleStream(int fd) {
  DWORD mode;
  return GetConsoleMode(HandleOf(fd), &mode) != 0;
}

int ConsoleStreamColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(HandleOf(fd), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool WriteConsoleStream(int fd, const char* data, size_t size) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // A DOS text stream, as the output files are.
  return WriteOutputHandle(reinterpret_cast<intptr_t>(handle), data, size) >= 0;
}

void WriteErrorStream(std::string_view message) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  WriteOutputHandle(reinterpret_cast<intptr_t>(handle), message.data(), message.size());
}
