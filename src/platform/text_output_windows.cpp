// Output files on Windows, as DOS text streams wrote them: each line feed as
// carriage return and line feed. Each file is written aside into a hidden
// temporary that the system deletes when its handle closes, so that even a
// run killed outright leaves nothing behind (but for the moment between
// creating the file and marking it, which only an outright kill can strike);
// once complete it is kept and renamed over the named file in one step,
// through the handle.
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folders_windows.h"
#include "platform/path_names.h"
#include "platform/process.h"
#include "platform/reserved_names.h"
#include "platform/screen.h"
#include "platform/text_output.h"

namespace {

// A replacement refused by another's open handle is tried again this many
// times, this far apart: a second in all.
constexpr int kRenameAttempts = 100;
constexpr DWORD kRenamePauseMilliseconds = 10;

HANDLE HandleOf(const TextOutput& output) { return reinterpret_cast<HANDLE>(output.handle); }

std::wstring Wide(const std::string& name) {
  const std::u16string wide = Cp437ToUtf16(name);
  return std::wstring(wide.begin(), wide.end());
}

std::wstring DirectoryOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  return path.substr(0, slash);
}

// The path made whole (drive, folders from the current one), so that a
// drive-relative name (c:dout) gets its temporary beside the file; empty when
// it cannot be had.
std::wstring FullPath(const std::wstring& path) {
  std::vector<wchar_t> full(MAX_PATH);
  DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length + 1);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return L"";
  return std::wstring(full.data(), length);
}

std::wstring FreshTemporaryName(const std::wstring& directory) {
  static const wchar_t kLetters[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t bits = FreshNameBits();
  std::wstring name = directory + L"\\.ventrix-";
  for (int i = 0; i < 6; ++i, bits /= std::size(kLetters) - 1)
    name.push_back(kLetters[bits % (std::size(kLetters) - 1)]);
  return name;
}

bool SetDeleteOnClose(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Opens a hidden temporary beside the final file that goes when its handle
// closes, however the process ends.
bool OpenTemporaryNow(TextOutput& output) {
  const std::wstring finalPath = FullPath(Wide(output.finalPath));
  if (finalPath.empty()) return false;
  const std::wstring directory = DirectoryOf(finalPath);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary = FreshTemporaryName(directory);
    // Shared for deletion: once in place, another run may replace it while
    // this handle is still open.
    HANDLE handle =
        CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      output.error = static_cast<int>(GetLastError());
      return false;
    }
    if (!SetDeleteOnClose(handle, true)) {
      CloseHandle(handle);
      DeleteFileW(temporary.c_str());
      return false;
    }
    output.handle = reinterpret_cast<intptr_t>(handle);
    output.unnamed = true;
    return true;
  }
  return false;
}

// False when the named file cannot be written at all: a name Windows forbids
// or keeps for a device, a directory standing there, a read-only file. In a
// folder given open, the name's last component is the file's name there.
// Windows keeps no permission bits to give, and links are followed as the
// system follows them.
bool ResolveOutput(TextOutput& output, const std::string& name, const OutputRules& rules) {
  output = TextOutput{};
  output.name = name;
  output.finalPath = name;
  if (rules.folder != kNoFolder) {
    const size_t last = name.find_last_of(PathSeparators());
    output.finalPath = JoinedPath(FolderPath(rules.folder),
                                  last == std::string::npos ? name : name.substr(last + 1));
  }
  const std::string& path = output.finalPath;
  if (IsForbiddenOutputName(path)) return false;
  // A drive that is not there (x:y) is refused before anything is composed.
  if (path.size() >= 2 && path[1] == ':' &&
      GetDriveTypeW((Wide(path.substr(0, 2)) + L"\\").c_str()) == DRIVE_NO_ROOT_DIR)
    return false;
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  output.replacing = true;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// Keeps the finished temporary and renames it over the named file in one
// step; false, with the temporary gone, when that fails.
bool PutInPlaceNow(TextOutput& output) {
  HANDLE handle = HandleOf(output);
  const std::wstring full = FullPath(Wide(output.finalPath));
  if (full.empty()) return false;
  std::vector<unsigned char> room(sizeof(FILE_RENAME_INFO) + (full.size() + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
  std::copy(full.c_str(), full.c_str() + full.size() + 1, rename->FileName);
  if (!FlushFileBuffers(handle) || !SetDeleteOnClose(handle, false)) return false;
  // A file held open by another program (or run) without sharing its
  // deletion refuses the replacement until it is closed: tried again for a
  // while, a directory in its place not at all.
  for (int attempt = 0;; ++attempt) {
    if (SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(room.size())))
      break;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(full.c_str());
    const bool shared = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!shared || attempt >= kRenameAttempts ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
      SetDeleteOnClose(handle, true);
      return false;
    }
    Sleep(kRenamePauseMilliseconds);
  }
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  return true;
}

// Between creating a temporary and marking it for deletion, and between
// unmarking it and renaming it, the file would outlive its handle: Ctrl-C,
// Ctrl-Break or closing the window waits until it is marked or in place.
bool OpenTemporary(TextOutput& output) {
  bool done = false;
  WithInterruptionsHeld([&] { done = OpenTemporaryNow(output); });
  return done;
}

bool PutInPlace(TextOutput& output) {
  bool done = false;
  WithInterruptionsHeld([&] { done = PutInPlaceNow(output); });
  return done;
}

}  // namespace

bool CreateTextOutput(TextOutput& output, const std::string& name, const OutputRules& rules) {
  return ResolveOutput(output, name, rules) && OpenTemporary(output);
}

bool CreateTemporaryOutput(TextOutput& output, const std::string& name, const OutputRules& rules) {
  if (!CreateTextOutput(output, name, rules)) {
    const int error = output.error;
    output = TextOutput{};
    output.error = error;
    return false;
  }
  output.writtenAside = true;
  return true;
}

// A copy of the descriptor's handle, its bytes written as a file's (each line
// feed as carriage return and line feed), not through the C runtime.
bool OpenStreamOutput(TextOutput& output, int fd, const std::string& name) {
  output = TextOutput{};
  output.name = name;
  output.finalPath = name;
  output.stream = true;
  const HANDLE given = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (given == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    output.error =
        given == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : static_cast<int>(GetLastError());
    return false;
  }
  output.handle = reinterpret_cast<intptr_t>(copy);
  return true;
}

// Every line feed goes out as carriage return and line feed; the count is of
// the bytes handed in.
long WriteOutputHandle(intptr_t handle, const char* data, size_t size) {
  std::string text;
  text.reserve(size + size / 8 + 1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') text += '\r';
    text += data[i];
  }
  const char* next = text.data();
  size_t left = text.size();
  while (left > 0) {
    const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), next, ask, &written, nullptr) || written == 0)
      return -1;
    next += written;
    left -= written;
  }
  return static_cast<long>(size);
}

// The temporary stays open: closing it would delete it.
// No call here starts the writing early: FlushFileBuffers before the rename
// writes it all.
void StartOutputWriteback(intptr_t, uint64_t, uint64_t) {}

bool FinishOutputHandle(TextOutput& output) { return !output.failed; }

bool CommitTextOutput(TextOutput& output) {
  if (output.handle == -1) return true;
  // A stream has no place to be put in: its copy is closed.
  const bool placed = output.stream || PutInPlace(output);
  HANDLE handle = HandleOf(output);
  output.handle = -1;
  output.unnamed = false;
  // A failed rename left the temporary to go with its handle.
  return CloseHandle(handle) && placed;
}

// Nothing is held: Windows frees a replaced file by itself.
void ReleaseReplacedFiles(TextOutput* const*, size_t, bool) {}

// Each file is synced alone here: none is left to a group.
bool FlushOutputGroup(TextOutput* const*, size_t) { return true; }

void DropOutputHandle(TextOutput& output) {
  // The temporary goes with its handle.
  if (output.handle != -1) CloseHandle(HandleOf(output));
  output.handle = -1;
  output.unnamed = false;
}
