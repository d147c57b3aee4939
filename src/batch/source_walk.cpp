/*
 * Turns command line paths into a flat list of sources. A folder is read whole, sorted and then
 * descended into, so the list does not depend on the order the file system gives. File system
 * errors come back as error codes: an unreadable folder becomes an entry with a problem, and the
 * walk goes on with its neighbours.
 */
#include "batch/source_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPascalExtensions[] = {"pas", "pp", "p", "inc", "dpr", "lpr", "dpk"};

// Folds the ASCII capitals of a alone, so b must be in lower case already, as the extensions above
// are.
bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Adds no second separator after one that is there; a backslash counts as one only where it is the
// platform's own.
std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || (fs::path::preferred_separator == '\\' && last == '\\')) return folder + name;
  return folder + "/" + name;
}

struct Entry {
  std::string name;
  bool folder = false;
  uint64_t size = 0;
};

void Walk(const std::string& folder, const std::string& relative, std::vector<FoundSource>& found) {
  std::error_code error;
  std::vector<Entry> entries;
  fs::directory_iterator it(fs::path(folder), error);
  if (!error) {
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (error) break;
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      // Kept apart from the folder's error, so that one entry whose status cannot be read is
      // skipped without giving up the folder.
      std::error_code statusError;
      // The link itself is looked at here, so a link to a folder is not taken as a folder. This
      // also keeps a link that points back up the tree from making the walk endless.
      const fs::file_status own = entry.symlink_status(statusError);
      if (statusError) continue;
      if (fs::is_directory(own)) {
        entries.push_back({name, true, 0});
        continue;
      }
      if (!IsPascalSourceName(name)) continue;
      // A link to a file is taken as the file; a link to a folder is not followed.
      const fs::file_status target = fs::is_symlink(own) ? entry.status(statusError) : own;
      if (statusError || !fs::is_regular_file(target)) continue;
      const uintmax_t size = entry.file_size(statusError);
      entries.push_back({name, false, statusError ? 0 : static_cast<uint64_t>(size)});
    }
  }
  // A failure midway drops the entries read so far: the folder is reported once and gives no
  // partial list.
  if (error) {
    found.push_back({folder, relative, 0, "Cannot read folder"});
    return;
  }
  // Byte order: std::string compares its bytes as unsigned characters.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& entry : entries) {
    const std::string path = Joined(folder, entry.name);
    const std::string below = relative.empty() ? entry.name : relative + "/" + entry.name;
    if (entry.folder)
      Walk(path, below, found);
    else
      found.push_back({path, below, entry.size, {}});
  }
}

}  // namespace

bool IsPascalSourceName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension: ".pas" is no source.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  for (std::string_view pascal : kPascalExtensions)
    if (EqualFolded(extension, pascal)) return true;
  return false;
}

std::vector<FoundSource> FindSources(const std::vector<std::string>& paths) {
  std::vector<FoundSource> found;
  for (const std::string& path : paths) {
    std::error_code error;
    // A folder named on the command line is walked even through a link.
    if (fs::is_directory(fs::status(fs::path(path), error))) {
      Walk(path, "", found);
      continue;
    }
    const std::string name = fs::path(path).filename().string();
    const uintmax_t size = fs::file_size(fs::path(path), error);
    // A name that cannot be measured is still listed, with size 0. The file name is empty for a
    // path such as "gone/", and then the whole path stands in for it.
    found.push_back(
        {path, name.empty() ? path : name, error ? 0 : static_cast<uint64_t>(size), {}});
  }
  return found;
}
