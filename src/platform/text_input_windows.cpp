// The source file on Windows, opened under its name taken as code page 437.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/folders_windows.h"
#include "platform/reserved_names.h"
#include "platform/screen.h"
#include "platform/text_input.h"

bool OpenInputFile(FolderHandle folder, const std::string& entry, bool regularOnly,
                   InputFile& file) {
  const std::string name = folder == kNoFolder ? entry : JoinedPath(FolderPath(folder), entry);
  // A device (AUX, COM1...) would wait for input that never comes.
  if (NamesADevice(name)) return false;
  const std::u16string wide = Cp437ToUtf16(name);
  HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A directory opens only with backup semantics, so it is refused here.
  if (handle == INVALID_HANDLE_VALUE) {
    file.error = static_cast<int>(GetLastError());
    return false;
  }
  const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
  if (regularOnly && !onDisk) {
    CloseHandle(handle);
    return false;
  }
  LARGE_INTEGER length{};
  file.size = 0;
  if (onDisk && GetFileSizeEx(handle, &length) && length.QuadPart > 0)
    file.size = static_cast<size_t>(length.QuadPart);
  file.fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (file.fd < 0) {
    file.error = ERROR_TOO_MANY_OPEN_FILES;
    CloseHandle(handle);
    return false;
  }
  return true;
}

long long ReadInputFile(int fd, char* into, size_t size) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (ReadFile(handle, into, ask, &got, nullptr)) return got;
  // A pipe whose writer is done has simply ended.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void CloseInputFile(int fd) { _close(fd); }

// Windows has no name that leads to standard input as a link (CONIN$ is a
// device, refused as a source).
bool NamesStandardInput(const std::string&) { return false; }
