// Folders on Windows: each one's path, held by a handle that shares neither
// its renaming nor its removal, so that no one moves it while the run names
// files in it. A link (a reparse point) is not entered where a walk opens a
// folder. Windows has no umask, and no permission bits to give.
#include "platform/folders_windows.h"

#include <windows.h>

#include <string>

#include "platform/screen.h"

namespace {

// Opens, lists, makes and removes folders through the wide-character Win32 calls, with names
// converted from code page 437. Open turns a path into a heap record whose pointer serves as the
// FolderHandle; FolderPath reads the path back, and JoinedPath builds from it the paths for
// subfolders, parents, listings and new folders. CloseFolder frees the record and must come last,
// as FolderPath reads it without a check. Failures come back as kNoFolder or false, in most calls
// with a Win32 error code.
struct OpenFolder {
  std::string path;
  HANDLE handle;
};

OpenFolder* Of(FolderHandle folder) { return reinterpret_cast<OpenFolder*>(folder); }

std::wstring Wide(const std::string& name) {
  const std::u16string wide = Cp437ToUtf16(name);
  return std::wstring(wide.begin(), wide.end());
}

bool EndsFolder(char c) { return c == '\\' || c == '/' || c == ':'; }

// A name as code page 437 bytes; false when a character has none.
bool Narrow(const wchar_t* wide, std::string& name) {
  name.clear();
  for (const wchar_t* c = wide; *c != 0; ++c) {
    const int byte = UnicodeToCp437(static_cast<char32_t>(*c));
    // Half of a surrogate pair is refused whatever the table gives. On false, name holds the
    // characters converted so far, so the caller must replace it.
    if (byte < 0 || (*c >= 0xD800 && *c <= 0xDFFF)) return false;
    name.push_back(static_cast<char>(byte));
  }
  return true;
}

FolderHandle Open(const std::string& path, bool linksRefused, FolderFacts& facts, int& error) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. With linksRefused, the
  // reparse flag opens the link itself instead of its target, which lets the attribute test below
  // see the link and refuse it.
  HANDLE handle = CreateFileW(
      Wide(path.empty() ? "." : path).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (linksRefused ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return kNoFolder;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (linksRefused && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    error = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? ERROR_DIRECTORY
                                                                    : ERROR_CANT_ACCESS_FILE;
    CloseHandle(handle);
    return kNoFolder;
  }
  // The high half is widened before the shift, as shifting 32 bits by 32 is undefined: high 1 and
  // low 2 give 4294967298.
  facts.identity = {info.dwVolumeSerialNumber,
                    (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  facts.permissions = -1;
  return reinterpret_cast<FolderHandle>(new OpenFolder{path, handle});
}

bool IsFolderAt(const std::string& path, bool& stands) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  stands = attributes != INVALID_FILE_ATTRIBUTES;
  return stands && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

const std::string& FolderPath(FolderHandle folder) { return Of(folder)->path; }

// Joins a and b as a\b, but C: and b as C:b, since a separator there would turn a path relative to
// the drive's current folder into one from its root.
std::string JoinedPath(const std::string& path, const std::string& name) {
  if (path.empty() || path == ".") return name;
  return EndsFolder(path.back()) ? path + name : path + "\\" + name;
}

FolderHandle OpenNamedFolder(const std::string& path, FolderFacts& facts, int& error,
                             bool* isFolder) {
  // An empty name is no name, not the current folder.
  const FolderHandle folder =
      path.empty() ? (error = ERROR_PATH_NOT_FOUND, kNoFolder) : Open(path, false, facts, error);
  // A folder that stands but cannot be opened still counts as one here, so the caller can tell it
  // from a missing path or a file.
  if (isFolder != nullptr) {
    bool stands = false;
    *isFolder = folder != kNoFolder || (!path.empty() && IsFolderAt(path, stands));
  }
  return folder;
}

FolderHandle OpenSubfolder(FolderHandle parent, const std::string& name, FolderFacts& facts,
                           int& error) {
  return Open(JoinedPath(FolderPath(parent), name), true, facts, error);
}

FolderHandle OpenParentFolder(FolderHandle folder, FolderFacts& facts, int& error) {
  return Open(JoinedPath(FolderPath(folder), ".."), false, facts, error);
}

void CloseFolder(FolderHandle folder) {
  if (folder == kNoFolder) return;
  CloseHandle(Of(folder)->handle);
  delete Of(folder);
}

bool ListFolder(FolderHandle folder, WantedName wanted, std::vector<FolderEntry>& entries,
                bool& entered, int& error) {
  entries.clear();
  entered = true;
  error = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(Wide(JoinedPath(FolderPath(folder), "*")).c_str(),
                                   FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    // A search that finds nothing leaves an empty list and counts as success.
    return error == ERROR_FILE_NOT_FOUND ? (error = 0, true) : false;
  }
  do {
    FolderEntry entry;
    const bool named = Narrow(found.cFileName, entry.name);
    // In a do loop, continue goes on to the FindNextFileW condition, so a skipped entry still
    // advances the search.
    if (named && (entry.name == "." || entry.name == "..")) continue;
    const DWORD attributes = found.dwFileAttributes;
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a folder is not followed.
    if (isFolder && isLink) continue;
    if (!named) {
      // Not to be named in code page 437, so not to be opened either.
      entry.kind = EntryKind::kUnreachable;
      entry.error = ERROR_NO_UNICODE_TRANSLATION;
      entry.name.assign(1, '?');
      // Only folders are reported as unreachable; a file with such a name is dropped without
      // asking wanted.
      if (isFolder) entries.push_back(std::move(entry));
      continue;
    }
    if (isFolder) {
      entry.kind = EntryKind::kFolder;
    } else if (wanted(entry.name)) {
      entry.kind = EntryKind::kFile;
      entry.size = (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    } else {
      continue;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  // Read before FindClose, which may set an error of its own. ERROR_NO_MORE_FILES is the normal
  // end; on other codes the entries gathered so far stay in the list.
  const DWORD last = GetLastError();
  FindClose(search);
  if (last != ERROR_NO_MORE_FILES) {
    error = static_cast<int>(last);
    return false;
  }
  return true;
}

// Only a to z are folded: b (98) becomes B (66), while bytes above 127 stay as they are.
std::string EntryNameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

FolderHandle OpenOutputFolderPath(FolderHandle start, const std::string& path, LinkRule,
                                  std::vector<std::string>& missing, FolderFacts& facts,
                                  int& error) {
  missing.clear();
  error = 0;
  // The path's root (a drive, a leading separator) stays whole; a path of its
  // own is not taken relative to the start.
  size_t root = 0;
  // C:\a has a root of 3 characters and C:a one of 2; either way the start folder is not used as
  // the base.
  if (path.size() >= 2 && path[1] == ':') root = 2;
  while (root < path.size() && (path[root] == '\\' || path[root] == '/')) ++root;
  const std::string base =
      root > 0 ? path.substr(0, root) : (start == kNoFolder ? "" : FolderPath(start));
  std::vector<std::string> parts;
  for (size_t at = root; at <= path.size();) {
    size_t end = path.find_first_of("\\/", at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = end + 1;
  }
  // The deepest folder that stands; what is below it is to be made.
  for (size_t standing = parts.size() + 1; standing-- > 0;) {
    // Tries the whole path first, then one part less each time, down to the base alone. For a\b\c
    // where only a stands, standing goes 3, 2, 1 and missing becomes b, c.
    std::string prefix = base;
    for (size_t i = 0; i < standing; ++i) prefix = JoinedPath(prefix, parts[i]);
    bool stands = false;
    const bool folder = IsFolderAt(prefix.empty() ? "." : prefix, stands);
    if (stands && !folder) {
      error = ERROR_DIRECTORY;
      return kNoFolder;
    }
    if (!folder) continue;
    for (size_t i = standing; i < parts.size(); ++i) {
      // A folder yet to be made gives ".." nothing to go up from, so the whole path is refused.
      if (parts[i] == "..") {
        missing.clear();
        error = ERROR_PATH_NOT_FOUND;
        return kNoFolder;
      }
      missing.push_back(parts[i]);
    }
    return Open(prefix, false, facts, error);
  }
  error = ERROR_PATH_NOT_FOUND;
  return kNoFolder;
}

FolderHandle MakeSubfolder(FolderHandle parent, const std::string& name, FolderFacts& facts,
                           int& error, bool& stood) {
  const std::string path = JoinedPath(FolderPath(parent), name);
  stood = false;
  if (!CreateDirectoryW(Wide(path).c_str(), nullptr)) {
    error = static_cast<int>(GetLastError());
    // What already stands is not opened: the caller gets kNoFolder with stood set, and the name
    // may be a file's as well as a folder's.
    stood = error == ERROR_ALREADY_EXISTS;
    return kNoFolder;
  }
  return Open(path, true, facts, error);
}

bool SetFolderPermissions(FolderHandle, int) { return true; }

int PermissionsLessUmask(int permissions) { return permissions; }

bool RemoveEmptySubfolder(FolderHandle parent, const std::string& name,
                          const FileIdentity& identity) {
  const std::string path = JoinedPath(FolderPath(parent), name);
  FolderFacts facts;
  int error = 0;
  const FolderHandle folder = Open(path, true, facts, error);
  if (folder == kNoFolder) return false;
  CloseFolder(folder);
  // The removal is tried only when the name opened as a real folder with the expected identity;
  // RemoveDirectoryW fails on a folder that has entries, so no contents are deleted.
  return facts.identity == identity && RemoveDirectoryW(Wide(path).c_str());
}
