#include "batch/source_walk.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "batch/batch_options.h"
#include "platform/path_names.h"
#include "platform/system_errors.h"
#include "platform/text_input.h"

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

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (PathSeparators().find(folder.back()) != std::string_view::npos) return folder + name;
  return folder + "/" + name;
}

bool WantedName(std::string_view name) { return IsPascalSourceName(name); }

// A folder being walked: its entries in byte order, and the next to take.
struct Frame {
  int folder;
  std::string path;
  std::string relative;
  std::vector<FolderEntry> entries;
  size_t next = 0;
};

// Lists the folder, open and pinned: a frame to walk, or what keeps it from
// being walked.
bool List(FolderTable& table, FolderHandle handle, Frame& frame, std::vector<FoundSource>& found) {
  bool entered = true;
  int error = 0;
  bool listed = ListFolder(handle, WantedName, frame.entries, entered, error);
  // Short of open files: the folders no one uses are given back first.
  if (!listed && CureOf(error) == ErrorCure::kAnotherJobsEnd) {
    CloseUnusedFolders(table);
    listed = ListFolder(handle, WantedName, frame.entries, entered, error);
  }
  if (!listed) {
    FoundSource problem;
    problem.path = frame.path;
    problem.relative = frame.relative;
    problem.problem = entered ? "Cannot read folder" : "Cannot enter folder";
    problem.error = entered ? error : 0;
    found.push_back(std::move(problem));
    return false;
  }
  // Byte order: std::string compares its bytes as unsigned characters.
  std::sort(frame.entries.begin(), frame.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

FoundSource Problem(const std::string& path, const std::string& relative, const char* message,
                    int error) {
  FoundSource problem;
  problem.path = path;
  problem.relative = relative;
  problem.problem = message;
  problem.error = error;
  return problem;
}

// Walks the folder PATH (in the table as `root`, open as `handle` and pinned),
// keeping only the folder being walked in use: those above it stay open
// while the table has room, and are opened again by ".." when not.
void Walk(FolderTable& table, int root, FolderHandle handle, const std::string& path,
          std::vector<FoundSource>& found) {
  std::vector<Frame> frames;
  Frame top{root, path, "", {}, 0};
  if (!List(table, handle, top, found)) {
    ReleaseFolder(table, root);
    return;
  }
  frames.push_back(std::move(top));
  FolderHandle current = handle;  // the last frame's folder, in use
  while (!frames.empty()) {
    const size_t at = frames.size() - 1;
    if (frames[at].next == frames[at].entries.size()) {
      const int done = frames[at].folder;
      frames.pop_back();
      int error = 0;
      current = frames.empty() ? kNoFolder
                               : AcquireFolderAbove(table, frames.back().folder, current, error);
      ReleaseFolder(table, done);
      // A folder above that is no longer the one walked: the rest of it is
      // not walked, and the walk goes on above it.
      while (current == kNoFolder && !frames.empty()) {
        found.push_back(
            Problem(frames.back().path, frames.back().relative, "Cannot read folder", error));
        frames.pop_back();
        if (!frames.empty()) current = AcquireFolder(table, frames.back().folder, error);
      }
      continue;
    }
    const FolderEntry entry = frames[at].entries[frames[at].next++];
    const std::string entryPath = Joined(frames[at].path, entry.name);
    const std::string below =
        frames[at].relative.empty() ? entry.name : frames[at].relative + "/" + entry.name;
    if (entry.kind == EntryKind::kFolder) {
      FolderFacts facts;
      int error = 0;
      FolderHandle sub = OpenSubfolder(current, entry.name, facts, error);
      if (sub == kNoFolder && CureOf(error) == ErrorCure::kAnotherJobsEnd) {
        CloseUnusedFolders(table);
        sub = OpenSubfolder(current, entry.name, facts, error);
      }
      if (sub == kNoFolder) {
        found.push_back(Problem(entryPath, below, "Cannot read folder", error));
        continue;
      }
      RunFolder folder;
      folder.kind = FolderKind::kWalked;
      folder.parent = frames[at].folder;
      folder.name = entry.name;
      folder.identity = facts.identity;
      folder.permissions = facts.permissions;
      const int index = AddFolder(table, folder, sub);
      Frame next{index, entryPath, below, {}, 0};
      if (!List(table, sub, next, found)) {
        ReleaseFolder(table, index);
        continue;
      }
      ReleaseFolder(table, frames[at].folder);
      current = sub;
      frames.push_back(std::move(next));
    } else if (entry.kind == EntryKind::kFile) {
      FoundSource source;
      source.path = entryPath;
      source.relative = below;
      source.size = entry.size;
      source.folder = frames[at].folder;
      source.entry = entry.name;
      source.root = root;
      found.push_back(std::move(source));
    } else if (entry.kind == EntryKind::kBroken || entry.kind == EntryKind::kUnreachable) {
      // What looks like a source and cannot be opened is told, not skipped.
      found.push_back(Problem(entryPath, below, "Cannot open file",
                              entry.kind == EntryKind::kBroken ? 0 : entry.error));
    }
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

std::vector<FoundSource> FindSources(const std::vector<std::string>& paths, FolderTable& table) {
  std::vector<FoundSource> found;
  // The folders of file PATHs, each once however many files it holds.
  std::map<std::string, int> fileFolders;
  for (const std::string& path : paths) {
    if (path == kStandardInputPath) {
      FoundSource source;
      source.path = path;
      source.relative = path;
      source.entry = path;
      source.named = true;
      source.standardInput = true;
      found.push_back(std::move(source));
      continue;
    }
    FolderFacts facts;
    int error = 0;
    bool isFolder = false;
    // A folder named on the command line is walked even through a link.
    const FolderHandle handle = OpenNamedFolder(path, facts, error, &isFolder);
    if (handle != kNoFolder) {
      RunFolder folder;
      folder.kind = FolderKind::kNamed;
      folder.name = path;
      folder.identity = facts.identity;
      folder.permissions = facts.permissions;
      Walk(table, AddFolder(table, folder, handle), handle, path, found);
      continue;
    }
    if (isFolder) {
      found.push_back(Problem(path, "", "Cannot read folder", error));
      continue;
    }
    // A file, or what is not there: a source as named, its files in the
    // folder of its name.
    FoundSource source;
    source.path = path;
    source.named = true;
    const size_t last = path.find_last_of(PathSeparators());
    source.entry = last == std::string::npos ? path : path.substr(last + 1);
    source.relative = source.entry.empty() ? path : source.entry;
    const std::string folder = last == std::string::npos ? "." : path.substr(0, last + 1);
    auto [place, fresh] = fileFolders.emplace(folder, -1);
    if (fresh) place->second = AddOutputFolder(table, folder, false, -1);
    source.folder = place->second;
    source.root = place->second;
    std::error_code sizeError;
    const uintmax_t size = fs::file_size(fs::path(path), sizeError);
    source.size = sizeError ? 0 : static_cast<uint64_t>(size);
    // Looked at, not opened: opening a FIFO would wait for its writer.
    std::error_code statusError;
    const fs::file_status status = fs::status(fs::path(path), statusError);
    source.special = (!statusError && fs::exists(status) && !fs::is_regular_file(status)) ||
                     NamesStandardInput(path);
    found.push_back(std::move(source));
  }
  return found;
}
