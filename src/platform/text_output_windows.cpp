// Output files on Windows, as DOS text streams wrote them: each line feed as
// carriage return and line feed. Each file is written aside into a hidden
// temporary that the system deletes when its handle closes, so that even a
// run killed outright leaves nothing behind (but for the moment between
// creating the file and marking it, which only an outright kill can strike);
// once complete it is kept and renamed over the named file in one step,
// through the handle.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/screen.h"
#include "platform/text_output.h"

namespace {

HANDLE HandleOf(const TextOutput& output) { return reinterpret_cast<HANDLE>(output.handle); }

std::wstring Wide(const std::string& name) {
  const std::u16string wide = Cp437ToUtf16(name);
  return std::wstring(wide.begin(), wide.end());
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The names Windows keeps for its devices, in any letter case and with any
// extension: CON.GRA is the console, not a file.
bool IsDeviceName(const std::string& component) {
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '0' && base[3] <= '9';
}

// Names Windows forbids (<>:"|? and *, control codes, a colon other than a
// drive's) or keeps for a device, and names of a directory.
bool IsForbiddenOutputName(const std::string& name) {
  if (name.empty()) return true;
  size_t start = 0;
  // A drive letter is the one place for a colon.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    start = 2;
  std::string component;
  for (size_t i = start; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (IsDeviceName(component)) return true;
      component.clear();
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*')
      return true;
    component += name[i];
  }
  // A name that ends in a separator names a directory.
  return IsSeparator(name.back());
}

std::wstring DirectoryOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  return path.substr(0, slash);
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
  const std::wstring finalPath = Wide(output.finalPath);
  const std::wstring directory = DirectoryOf(finalPath);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary = FreshTemporaryName(directory);
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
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
// or keeps for a device, a directory standing there, a read-only file.
bool ResolveOutput(TextOutput& output, const std::string& name) {
  output = TextOutput{};
  output.name = name;
  output.finalPath = name;
  if (IsForbiddenOutputName(name)) return false;
  const DWORD attributes = GetFileAttributesW(Wide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  output.replacing = true;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// Keeps the finished temporary and renames it over the named file in one
// step; false, with the temporary gone, when that fails.
bool PutInPlaceNow(TextOutput& output) {
  HANDLE handle = HandleOf(output);
  const std::wstring finalPath = Wide(output.finalPath);
  std::vector<wchar_t> full(MAX_PATH);
  DWORD length =
      GetFullPathNameW(finalPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length + 1);
    length =
        GetFullPathNameW(finalPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return false;
  std::vector<unsigned char> room(sizeof(FILE_RENAME_INFO) + (length + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = length * sizeof(wchar_t);
  std::copy(full.begin(), full.begin() + length + 1, rename->FileName);
  if (!FlushFileBuffers(handle) || !SetDeleteOnClose(handle, false)) return false;
  if (!SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                  static_cast<DWORD>(room.size()))) {
    SetDeleteOnClose(handle, true);
    return false;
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

bool CreateTextOutput(TextOutput& output, const std::string& name) {
  return ResolveOutput(output, name) && OpenTemporary(output);
}

bool CreateTemporaryOutput(TextOutput& output, const std::string& name) {
  if (!CreateTextOutput(output, name)) {
    output = TextOutput{};
    return false;
  }
  output.writtenAside = true;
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
  const bool placed = PutInPlace(output);
  HANDLE handle = HandleOf(output);
  output.handle = -1;
  output.unnamed = false;
  // A failed rename left the temporary to go with its handle.
  return CloseHandle(handle) && placed;
}

// Nothing is held: Windows frees a replaced file by itself.
void ReleaseReplacedFiles(TextOutput* const*, size_t, bool) {}

void DropOutputHandle(TextOutput& output) {
  // The temporary goes with its handle.
  if (output.handle != -1) CloseHandle(HandleOf(output));
  output.handle = -1;
  output.unnamed = false;
}
