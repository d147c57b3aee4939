// Folders a run holds open, so that what it reads and writes is named
// relative to them: a folder renamed, or swapped for a link, while the run
// goes on cannot move a name elsewhere. A folder is met once by its path
// (each link on the way followed only as the rule says) and from then on by
// the open folder; a folder closed meanwhile is opened again from an open one
// and taken only while it is the same folder (device and inode). On POSIX an
// open folder is a descriptor; on Windows the system part keeps the folder's
// path with a handle that keeps it from being renamed or removed meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using FolderHandle = intptr_t;
constexpr FolderHandle kNoFolder = -1;

// Which file or folder a name leads to, as the system tells them apart.
struct FileIdentity {
  uint64_t device = 0;  // POSIX st_dev; Windows the volume's serial number
  uint64_t inode = 0;   // POSIX st_ino; Windows the file's index
  bool operator==(const FileIdentity&) const = default;
};

struct FolderFacts {
  FileIdentity identity;
  int permissions = -1;  // its permission bits (07777); -1 where the system has none
};

// Opens the folder that `path` names, as the system names it (links
// followed): a folder named on the command line. kNoFolder, with the
// system's error, when it cannot be opened or is no folder; `isFolder` then
// tells a folder that cannot be opened from a name of something else.
FolderHandle OpenNamedFolder(const std::string& path, FolderFacts& facts, int& error,
                             bool* isFolder = nullptr);

// Opens `name` in `parent` to be read, only when it is a folder there and not
// a link to one.
FolderHandle OpenSubfolder(FolderHandle parent, const std::string& name, FolderFacts& facts,
                           int& error);

// Opens the folder above (its ".."): how a walk deeper than it may keep open
// goes back up.
FolderHandle OpenParentFolder(FolderHandle folder, FolderFacts& facts, int& error);

void CloseFolder(FolderHandle folder);

enum class EntryKind : uint8_t {
  kFolder,       // a folder, not a link to one
  kFile,         // a regular file, or a link to one
  kOther,        // a link to a folder, a device, a FIFO, a socket
  kBroken,       // a link that leads nowhere
  kUnreachable,  // what it is cannot be learnt: `error` says why
};

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
  uint64_t size = 0;  // of a file
  int error = 0;      // of an entry that cannot be reached
};

// Which names of files a listing looks at closer.
using WantedName = bool (*)(std::string_view name);

// The folders in the folder and the files whose names `wanted` takes, in no
// order; other entries are left out. False with the system's error when the
// folder cannot be read; with `entered` false when its names can be read but
// not looked at (a folder without search permission).
bool ListFolder(FolderHandle folder, WantedName wanted, std::vector<FolderEntry>& entries,
                bool& entered, int& error);

// The same for two names of one folder that the system takes for one name
// (POSIX: the bytes; Windows: letters in either case).
std::string EntryNameKey(std::string_view name);

// Which links on the way of an output's path are followed.
enum class LinkRule : uint8_t {
  // As the kernel's rule for sticky world-writable folders would: there only
  // a link of ours or of the folder's owner.
  kStickyRule,
  // Only a link of the user running the program, and as that rule allows.
  kOnlyOurs,
};

// Follows `path` from the open folder `start` (kNoFolder: the current folder)
// one component at a time, as far as folders stand there: each link on the
// way as the sticky rule allows, and one in the place of the path's last
// component as `lastRule` allows. The deepest folder that stands, open for
// making names in it, with the components below it still to be made in
// `missing` (a ".." among those refuses the path). kNoFolder with the error
// (0 for a link refused) when a component is no folder, a link is not to be
// followed, or the folder cannot be opened. The folder `start` itself is
// never given back: an empty path opens it again.
FolderHandle OpenOutputFolderPath(FolderHandle start, const std::string& path, LinkRule lastRule,
                                  std::vector<std::string>& missing, FolderFacts& facts,
                                  int& error);

// Makes the folder `name` in `parent` and opens it, with no access but its
// owner's until SetFolderPermissions. kNoFolder with the error otherwise, and
// `stood` when that is because a name stands there already.
FolderHandle MakeSubfolder(FolderHandle parent, const std::string& name, FolderFacts& facts,
                           int& error, bool& stood);

// Gives a folder this run made the permission bits (nothing on Windows).
bool SetFolderPermissions(FolderHandle folder, int permissions);

// Permission bits less the process's umask, without a set-id or sticky bit:
// what a file or folder made after another gets of that one's bits.
int PermissionsLessUmask(int permissions);

// Removes the folder `name` in `parent` when it is empty and still the folder
// made (the identity); false otherwise.
bool RemoveEmptySubfolder(FolderHandle parent, const std::string& name,
                          const FileIdentity& identity);
