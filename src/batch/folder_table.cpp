#include "batch/folder_table.h"

#include <string>

namespace {

void Unlist(FolderTable& table, RunFolder& folder) {
  if (!folder.listed) return;
  table.closable.erase(folder.place);
  folder.listed = false;
}

void Close(FolderTable& table, RunFolder& folder) {
  Unlist(table, folder);
  if (folder.handle == kNoFolder) return;
  CloseFolder(folder.handle);
  folder.handle = kNoFolder;
  --table.open;
}

// Closes the least recently used folders no one uses, down to the capacity.
void MakeRoom(FolderTable& table) {
  while (table.open >= table.capacity && !table.closable.empty())
    Close(table, table.folders[static_cast<size_t>(table.closable.front())]);
}

void Pin(FolderTable& table, RunFolder& folder) {
  Unlist(table, folder);
  ++folder.pins;
}

void Unpin(FolderTable& table, int index) {
  RunFolder& folder = table.folders[static_cast<size_t>(index)];
  if (folder.pins > 0 && --folder.pins == 0 && folder.handle != kNoFolder) {
    folder.place = table.closable.insert(table.closable.end(), index);
    folder.listed = true;
  }
}

// Takes a folder opened again, or made: kept when it is the folder known.
FolderHandle Keep(FolderTable& table, RunFolder& folder, FolderHandle handle,
                  const FolderFacts& facts, int& error) {
  if (handle == kNoFolder) return kNoFolder;
  if (facts.identity != folder.identity) {
    CloseFolder(handle);
    error = 0;
    return kNoFolder;
  }
  MakeRoom(table);
  folder.handle = handle;
  ++table.open;
  Pin(table, folder);
  return handle;
}

// Makes a mirror folder that does not stand yet in its parent, open; a name
// that stands there meanwhile is taken as any folder that stands.
FolderHandle Make(FolderTable& table, RunFolder& folder, FolderHandle parent, FolderFacts& facts,
                  int& error) {
  bool stood = false;
  FolderHandle handle = MakeSubfolder(parent, folder.name, facts, error, stood);
  if (handle == kNoFolder && stood) {
    std::vector<std::string> missing;
    handle = OpenOutputFolderPath(parent, folder.name, LinkRule::kOnlyOurs, missing, facts, error);
    if (handle != kNoFolder && !missing.empty()) {
      CloseFolder(handle);
      handle = kNoFolder;
    }
  } else if (handle != kNoFolder) {
    folder.made = true;
    // Filled with its owner's access at least: the bits for good come at the
    // end, where they lack some of it.
    const int mirrored =
        folder.mirrors >= 0 ? table.folders[static_cast<size_t>(folder.mirrors)].permissions : -1;
    // Its owner may always enter it and add to it: a later run writes in it.
    folder.finalPermissions = PermissionsLessUmask((mirrored >= 0 ? mirrored : 0777) | 0700);
    SetFolderPermissions(handle, folder.finalPermissions | 0700);
  }
  if (handle == kNoFolder) return kNoFolder;
  folder.stands = true;
  folder.identity = facts.identity;
  folder.permissions = facts.permissions;
  return handle;
}

// Opens (or makes) one folder whose parent, if any, is open: pinned, or
// kNoFolder with the error.
FolderHandle OpenOne(FolderTable& table, int index, int& error) {
  RunFolder& folder = table.folders[static_cast<size_t>(index)];
  const FolderHandle parent =
      folder.parent >= 0 ? table.folders[static_cast<size_t>(folder.parent)].handle : kNoFolder;
  FolderFacts facts;
  FolderHandle handle = kNoFolder;
  std::vector<std::string> missing;
  if (!folder.stands) {
    handle = Make(table, folder, parent, facts, error);
    if (handle == kNoFolder) {
      // Not tried again: each source in it fails with this.
      folder.unusable = true;
      folder.error = error;
      return kNoFolder;
    }
  } else if (folder.kind == FolderKind::kWalked) {
    handle = OpenSubfolder(parent, folder.name, facts, error);
  } else if (folder.kind == FolderKind::kNamed) {
    handle = OpenNamedFolder(folder.name, facts, error);
  } else {
    handle = OpenOutputFolderPath(parent, folder.name,
                                  folder.parent >= 0 ? LinkRule::kOnlyOurs : LinkRule::kStickyRule,
                                  missing, facts, error);
    if (handle != kNoFolder && !missing.empty()) {
      CloseFolder(handle);
      handle = kNoFolder;
      error = 0;
    }
  }
  return Keep(table, folder, handle, facts, error);
}

// The folder open and pinned: those above it that were closed are opened
// again first, from the nearest one open (or met by its path), one at a
// time, so that no depth is too deep; with `below` open, by ".." from it.
FolderHandle Acquire(FolderTable& table, int index, FolderHandle below, int& error) {
  error = 0;
  if (index < 0) return kNoFolder;
  RunFolder& folder = table.folders[static_cast<size_t>(index)];
  if (folder.unusable) {
    error = folder.error;
    return kNoFolder;
  }
  if (folder.handle != kNoFolder) {
    Pin(table, folder);
    return folder.handle;
  }
  if (below != kNoFolder && folder.stands) {
    FolderFacts facts;
    return Keep(table, folder, OpenParentFolder(below, facts, error), facts, error);
  }
  std::vector<int> chain{index};
  for (;;) {
    const int parent = table.folders[static_cast<size_t>(chain.back())].parent;
    if (parent < 0) break;
    const RunFolder& above = table.folders[static_cast<size_t>(parent)];
    if (above.unusable) {
      error = above.error;
      return kNoFolder;
    }
    if (above.handle != kNoFolder) break;
    chain.push_back(parent);
  }
  int above = table.folders[static_cast<size_t>(chain.back())].parent;
  if (above >= 0) Pin(table, table.folders[static_cast<size_t>(above)]);
  FolderHandle handle = kNoFolder;
  for (size_t k = chain.size(); k-- > 0;) {
    handle = OpenOne(table, chain[k], error);
    if (above >= 0) Unpin(table, above);
    if (handle == kNoFolder) return kNoFolder;
    above = chain[k];
  }
  return handle;
}

}  // namespace

int AddFolder(FolderTable& table, RunFolder folder, FolderHandle handle) {
  std::lock_guard lock(table.mutex);
  folder.handle = kNoFolder;
  folder.pins = 0;
  folder.listed = false;
  table.folders.push_back(std::move(folder));
  const int index = static_cast<int>(table.folders.size() - 1);
  if (handle != kNoFolder) {
    MakeRoom(table);
    RunFolder& added = table.folders.back();
    added.handle = handle;
    ++table.open;
    Pin(table, added);
  }
  return index;
}

namespace {

// A folder of -o's mirror, not made yet: NAME in PARENT.
RunFolder MirrorRecord(int parent, const std::string& name, int mirrors) {
  RunFolder folder;
  folder.kind = FolderKind::kMirror;
  folder.parent = parent;
  folder.name = name;
  folder.mirrors = mirrors;
  folder.stands = false;
  return folder;
}

}  // namespace

int AddOutputFolder(FolderTable& table, const std::string& path, bool makeMissing, int mirrors) {
  std::vector<std::string> missing;
  FolderFacts facts;
  int error = 0;
  const FolderHandle handle =
      OpenOutputFolderPath(kNoFolder, path, LinkRule::kStickyRule, missing, facts, error);
  RunFolder folder;
  folder.kind = FolderKind::kOutputPath;
  folder.name = path;
  folder.identity = facts.identity;
  folder.permissions = facts.permissions;
  if (handle == kNoFolder || (!makeMissing && !missing.empty())) {
    folder.unusable = true;
    folder.error = error;
    if (handle != kNoFolder) CloseFolder(handle);
    return AddFolder(table, folder, kNoFolder);
  }
  int index = AddFolder(table, folder, handle);
  // Pinned for the run under -o: where its path led through links, or with
  // folders made below it, the path names it no more.
  if (!makeMissing) ReleaseFolder(table, index);
  for (const std::string& name : missing)
    index = AddFolder(table, MirrorRecord(index, name, mirrors), kNoFolder);
  return index;
}

int MirrorFolder(FolderTable& table, int parent, const std::string& name, int mirrors) {
  RunFolder folder = MirrorRecord(parent, name, mirrors);
  FolderHandle handle = kNoFolder;
  {
    std::lock_guard lock(table.mutex);
    RunFolder& above = table.folders[static_cast<size_t>(parent)];
    if (above.unusable) {
      folder.unusable = true;
      folder.error = above.error;
    } else if (above.stands) {
      int error = 0;
      const FolderHandle held = Acquire(table, parent, kNoFolder, error);
      if (held != kNoFolder) {
        std::vector<std::string> missing;
        FolderFacts facts;
        handle = OpenOutputFolderPath(held, name, LinkRule::kOnlyOurs, missing, facts, error);
        if (handle == kNoFolder) missing.clear();
        if (handle != kNoFolder && !missing.empty()) {
          CloseFolder(handle);
          handle = kNoFolder;
        } else if (handle != kNoFolder) {
          folder.stands = true;
          folder.identity = facts.identity;
          folder.permissions = facts.permissions;
        }
        Unpin(table, parent);
        // No folder and none to be made: a file there, a link refused.
        if (handle == kNoFolder && missing.empty()) {
          folder.unusable = true;
          folder.error = error;
        }
      } else {
        folder.unusable = true;
        folder.error = error;
      }
    }
  }
  const int index = AddFolder(table, folder, handle);
  if (handle != kNoFolder) ReleaseFolder(table, index);
  return index;
}

FolderHandle AcquireFolder(FolderTable& table, int index, int& error) {
  std::lock_guard lock(table.mutex);
  return Acquire(table, index, kNoFolder, error);
}

FolderHandle AcquireFolderAbove(FolderTable& table, int index, FolderHandle below, int& error) {
  std::lock_guard lock(table.mutex);
  return Acquire(table, index, below, error);
}

void ReleaseFolder(FolderTable& table, int index) {
  if (index < 0) return;
  std::lock_guard lock(table.mutex);
  Unpin(table, index);
  MakeRoom(table);
}

void CloseUnusedFolders(FolderTable& table) {
  std::lock_guard lock(table.mutex);
  while (!table.closable.empty())
    Close(table, table.folders[static_cast<size_t>(table.closable.front())]);
}

std::string FolderPlace(const FolderTable& table, int index) {
  if (index < 0) return "";
  // The names below the first folder up that stands, then that folder.
  std::string below;
  for (;;) {
    const RunFolder& folder = table.folders[static_cast<size_t>(index)];
    std::string place;
    if (folder.unusable) place = "unusable " + std::to_string(index);
    if (folder.stands && !folder.unusable)
      place = std::to_string(folder.identity.device) + ":" + std::to_string(folder.identity.inode);
    if (folder.unusable || folder.stands) return place.append(below);
    below.insert(0, EntryNameKey(folder.name));
    below.insert(below.begin(), '/');
    index = folder.parent;
  }
}

void NoteFolderFilled(FolderTable& table, int index) {
  if (index < 0) return;
  std::lock_guard lock(table.mutex);
  table.folders[static_cast<size_t>(index)].filled = true;
}

void FinishFolders(FolderTable& table) {
  std::lock_guard lock(table.mutex);
  // A folder comes after the folder it is in: from the last, each is done
  // before the one it is in.
  for (size_t i = table.folders.size(); i-- > 0;) {
    RunFolder& folder = table.folders[i];
    const bool lacksOwnersAccess = folder.made && (folder.finalPermissions & 0700) != 0700;
    if (folder.filled && folder.parent >= 0)
      table.folders[static_cast<size_t>(folder.parent)].filled = true;
    if (!folder.made || (folder.filled && !lacksOwnersAccess)) continue;
    int error = 0;
    Close(table, folder);
    const FolderHandle parent = Acquire(table, folder.parent, kNoFolder, error);
    if (parent == kNoFolder) continue;
    const bool removed =
        !folder.filled && RemoveEmptySubfolder(parent, folder.name, folder.identity);
    if (!removed && folder.parent >= 0)
      table.folders[static_cast<size_t>(folder.parent)].filled = true;
    if (!removed && lacksOwnersAccess) {
      FolderFacts facts;
      const FolderHandle handle = OpenSubfolder(parent, folder.name, facts, error);
      if (handle != kNoFolder && facts.identity == folder.identity)
        SetFolderPermissions(handle, folder.finalPermissions);
      CloseFolder(handle);
    }
    Unpin(table, folder.parent);
  }
  for (RunFolder& folder : table.folders) {
    folder.pins = 0;
    Close(table, folder);
  }
}
