// Folders on a POSIX system: descriptors, every name opened relative to one,
// no link followed where a name is opened as a folder of a walk.
#include "platform/folders_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

#include "platform/text_output_posix.h"

namespace {

// The most links followed on the way of one path, as the kernel allows.
constexpr int kMostLinks = 40;
// readlinkat cuts a longer target short without an error, so a target that fills all 4096 bytes is
// refused as too long; 4095 bytes still pass.
constexpr size_t kLinkRoom = 4096;

// kNoFolder becomes AT_FDCWD, so the calls that take a folder then resolve names from the current
// folder.
int Fd(FolderHandle folder) { return folder == kNoFolder ? AT_FDCWD : static_cast<int>(folder); }

void FactsOf(const struct stat& st, FolderFacts& facts) {
  facts.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  facts.permissions = static_cast<int>(st.st_mode & 07777);
}

// The folder open as fd, checked to be one; -1 with the error otherwise.
FolderHandle Checked(int fd, FolderFacts& facts, int& error) {
  // The open is an argument of this call, so errno still holds its error here.
  if (fd < 0) {
    error = errno;
    return kNoFolder;
  }
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISDIR(st.st_mode)) {
    // errno is read before close, which may overwrite it.
    error = known ? ENOTDIR : errno;
    close(fd);
    return kNoFolder;
  }
  FactsOf(st, facts);
  return fd;
}

// Both bits are needed: 01777 counts as shared, 0777 and 01755 do not.
bool IsSharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// Puts the components of the path in front of those still to be walked, so that a link's target is
// walked before what followed the link: "../a//x/" before {"b"} gives {"..", "a", "x", "b"}. Empty
// parts and "." are dropped; ".." stays, since where it leads depends on the folder reached by
// then.
void SplitInto(std::deque<std::string>& parts, const std::string& path) {
  std::deque<std::string> front;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") front.push_back(std::move(part));
    start = slash + 1;
  }
  parts.insert(parts.begin(), front.begin(), front.end());
}

// The caller's argument is evaluated before the old folder is closed, so the next one can be
// opened relative to it. AT_FDCWD is no real descriptor and is not closed.
void Replace(int& folder, int next) {
  if (folder != AT_FDCWD && folder >= 0) close(folder);
  folder = next;
}

// Leaves `error` alone: a refused link keeps the 0 it was set to at the start of the walk.
int Failed(int& folder) {
  Replace(folder, -1);
  return -1;
}

}  // namespace

// A file another thread made between the two umask calls would get no mask; the static keeps later
// calls from opening that gap again.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t old = umask(0);
    umask(old);
    return old;
  }();
  return mask;
}

// In a 01777 folder of root's, links of root and of the effective user pass, those of other users
// do not. `link` must describe the link itself, not its target. A folder that cannot be examined
// refuses the link.
bool MayFollowLink(int folder, const struct stat& link, LinkRule rule) {
  if (rule == LinkRule::kOnlyOurs && link.st_uid != geteuid()) return false;
  struct stat st;
  if (fstat(folder, &st) != 0) return false;
  return !IsSharedFolder(st) || link.st_uid == geteuid() || link.st_uid == st.st_uid;
}

// Keeps a queue of components and one open folder. Each turn takes the front component: a link is
// replaced by the components of its target, a folder is opened and takes the place of the one
// before. With "ours" a link to "a", "ours/b" goes from {ours, b} to {a, b}, then opens a, then b.
// Every exit either hands the open folder to the caller, who must close it, or closes it and
// returns -1.
int WalkOutputPath(int start, const std::string& path, LinkRule lastRule, bool lastIsFolder,
                   std::string& last, std::vector<std::string>& missing, int& error) {
  error = 0;
  missing.clear();
  std::deque<std::string> parts;
  SplitInto(parts, path);
  // A file needs a name at the end, which "", "a/.." and "a/" do not give. The test for no parts
  // comes first, as back() needs a non-empty container.
  if (!lastIsFolder && (parts.empty() || parts.back() == ".." || path.back() == '/')) {
    error = EISDIR;
    return -1;
  }
  const bool absolute = !path.empty() && path[0] == '/';
  // An absolute path leaves `start` unused. Otherwise "." is opened, so that the walk has a
  // descriptor it may close while the caller keeps `start`.
  int folder = OpenFolderStep(absolute ? AT_FDCWD : start, absolute ? "/" : ".");
  if (folder < 0) error = errno;
  int links = 0;
  while (folder >= 0 && !parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    // The path's last component, or the last of a link in its place.
    const bool isLast = parts.empty();
    struct stat st;
    bool found = false;
    // ".." is never a link and needs no look; `found` stays false for it, which the test for
    // missing folders below allows for.
    if (part != "..") {
      found = fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (!found && errno != ENOENT) {
        error = errno;
        return Failed(folder);
      }
    }
    if (found && S_ISLNK(st.st_mode)) {
      // Counted over the whole path, so a link that leads to itself ends here at the 41st turn
      // instead of running for ever.
      if (++links > kMostLinks) {
        error = ELOOP;
        return Failed(folder);
      }
      // A link not to be followed: no system error, the rule refuses it.
      if (!MayFollowLink(folder, st, isLast ? lastRule : LinkRule::kStickyRule))
        return Failed(folder);
      char target[kLinkRoom];
      const ssize_t n = readlinkat(folder, part.c_str(), target, sizeof target);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
        error = n < 0 ? errno : ENAMETOOLONG;
        return Failed(folder);
      }
      // At least one byte was read, which to.back() and to[0] below rely on.
      const std::string to(target, static_cast<size_t>(n));
      SplitInto(parts, to);
      // A link to a folder cannot be a file's name.
      if (!lastIsFolder && isLast && (to.back() == '/' || parts.empty() || parts.back() == "..")) {
        error = EISDIR;
        return Failed(folder);
      }
      // An absolute target starts again at the root; a relative one goes on from the folder that
      // holds the link, still open here. If the root cannot be opened, the loop condition ends the
      // walk.
      if (to[0] == '/') {
        Replace(folder, OpenFolderStep(AT_FDCWD, "/"));
        if (folder < 0) error = errno;
      }
      continue;
    }
    // The name is handed back unopened, whether or not anything stands there.
    if (!lastIsFolder && isLast) {
      last = part;
      return folder;
    }
    if (!found && part != "..") {
      if (!lastIsFolder) {
        error = ENOENT;
        return Failed(folder);
      }
      // The rest is to be made, below the deepest folder that stands.
      missing.push_back(part);
      // A ".." cannot be resolved below a folder that is not made yet: "a/new/../b" fails when new
      // is missing. `missing` is emptied so that no half list reaches the caller.
      for (const std::string& rest : parts) {
        if (rest == "..") {
          error = ENOENT;
          Replace(folder, -1);
          missing.clear();
          return -1;
        }
        missing.push_back(rest);
      }
      return folder;
    }
    Replace(folder, OpenFolderStep(folder, part.c_str()));
    if (folder < 0) error = errno;
  }
  // Either the components ran out with the folder open, or a step failed and left -1, with its
  // error already stored.
  if (folder >= 0 && lastIsFolder) return folder;
  return Failed(folder);
}

FolderHandle OpenNamedFolder(const std::string& path, FolderFacts& facts, int& error,
                             bool* isFolder) {
  const FolderHandle folder =
      Checked(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), facts, error);
  // stat needs no permission on the folder itself, so one that may not be read is still told from
  // a file.
  if (isFolder != nullptr) {
    struct stat st;
    *isFolder = folder != kNoFolder || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  }
  return folder;
}

FolderHandle OpenSubfolder(FolderHandle parent, const std::string& name, FolderFacts& facts,
                           int& error) {
  // The open itself refuses a link or a file, leaving no gap between a check and the open.
  return Checked(openat(Fd(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                 facts, error);
}

// This is the parent at the time of the call; after a move it may differ from the folder a walk
// came through, which the identity in `facts` shows.
FolderHandle OpenParentFolder(FolderHandle folder, FolderFacts& facts, int& error) {
  return Checked(openat(Fd(folder), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC), facts, error);
}

void CloseFolder(FolderHandle folder) {
  if (folder >= 0) close(static_cast<int>(folder));
}

// The type in the listing first drops what need not be examined; fstatat, without following links,
// then settles the kind. `wanted` judges files and links only: folders are given whatever their
// name. On failure the entries gathered so far stay in `entries`.
bool ListFolder(FolderHandle folder, WantedName wanted, std::vector<FolderEntry>& entries,
                bool& entered, int& error) {
  entries.clear();
  entered = true;
  error = 0;
  // The listing takes a descriptor of its own, closed with the stream: a
  // copy, which asks no permission beyond the folder's own (reading it).
  const int fd = fcntl(Fd(folder), F_DUPFD_CLOEXEC, 0);
  DIR* stream = fd >= 0 ? fdopendir(fd) : nullptr;
  if (stream == nullptr) {
    error = errno;
    if (fd >= 0) close(fd);
    return false;
  }
  // The copy shares the folder's place in its listing: from the start.
  rewinddir(stream);
  const int at = dirfd(stream);
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    const bool isWanted = wanted(name);
    // The entry's type from the listing where the file system gives it.
    unsigned char type = entry->d_type;
    if (type != DT_UNKNOWN && type != DT_DIR && type != DT_LNK && type != DT_REG) continue;
    // An unwanted link can go at once, as links are never given as folders; an unknown type may
    // still prove to be a folder.
    if (!isWanted && type != DT_DIR && type != DT_UNKNOWN) continue;
    FolderEntry found;
    found.name = entry->d_name;
    struct stat st;
    if (fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since it was listed: nothing to tell.
      if (errno == ENOENT) continue;
      // Names can be read but not examined without search permission, so the remaining entries
      // would fail alike.
      if (errno == EACCES) {
        entered = false;
        error = EACCES;
        break;
      }
      found.kind = EntryKind::kUnreachable;
      found.error = errno;
      entries.push_back(std::move(found));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      found.kind = EntryKind::kFolder;
    } else if (!isWanted) {
      continue;
    } else if (S_ISLNK(st.st_mode)) {
      // A link to a file is taken as the file; to a folder it is not followed.
      if (fstatat(at, entry->d_name, &st, 0) != 0) {
        found.kind =
            errno == ENOENT || errno == ELOOP ? EntryKind::kBroken : EntryKind::kUnreachable;
        found.error = errno;
      } else {
        // st now describes the target, so the size is the target's, not the link's own.
        found.kind = S_ISREG(st.st_mode) ? EntryKind::kFile : EntryKind::kOther;
        found.size = static_cast<uint64_t>(st.st_size);
      }
    } else if (S_ISREG(st.st_mode)) {
      found.kind = EntryKind::kFile;
      found.size = static_cast<uint64_t>(st.st_size);
    } else {
      continue;
    }
    // What is left as kOther here is a link to a folder, a device or the like.
    if (found.kind == EntryKind::kOther) continue;
    entries.push_back(std::move(found));
  }
  closedir(stream);
  return error == 0;
}

std::string EntryNameKey(std::string_view name) { return std::string(name); }

FolderHandle OpenOutputFolderPath(FolderHandle start, const std::string& path, LinkRule lastRule,
                                  std::vector<std::string>& missing, FolderFacts& facts,
                                  int& error) {
  // The walk fills this only for a file's path.
  std::string unused;
  const int fd =
      WalkOutputPath(Fd(start), path.empty() ? "." : path, lastRule, true, unused, missing, error);
  if (fd < 0) return kNoFolder;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = errno;
    close(fd);
    return kNoFolder;
  }
  FactsOf(st, facts);
  return fd;
}

FolderHandle MakeSubfolder(FolderHandle parent, const std::string& name, FolderFacts& facts,
                           int& error, bool& stood) {
  stood = false;
  if (mkdirat(Fd(parent), name.c_str(), 0700) != 0) {
    error = errno;
    stood = errno == EEXIST;
    return kNoFolder;
  }
  // Opened as made: a folder of ours, not a link someone put in its place.
  const FolderHandle made = OpenSubfolder(parent, name, facts, error);
  if (made == kNoFolder) return kNoFolder;
  struct stat st;
  // Another user's folder, put there between the making and the opening, is reported as a name
  // that stood already and is left in place.
  if (fstat(static_cast<int>(made), &st) != 0 || st.st_uid != geteuid()) {
    error = EEXIST;
    stood = true;
    CloseFolder(made);
    return kNoFolder;
  }
  return made;
}

// fchmod does not apply the umask; a caller who wants it applied passes the bits through
// PermissionsLessUmask first.
bool SetFolderPermissions(FolderHandle folder, int permissions) {
  return fchmod(static_cast<int>(folder), static_cast<mode_t>(permissions)) == 0;
}

// With a umask of 022, 06777 becomes 0755.
int PermissionsLessUmask(int permissions) {
  return permissions & 0777 & ~static_cast<int>(ProcessUmask());
}

// A link or another folder now under the name fails the comparison. AT_REMOVEDIR makes the system
// refuse a folder with entries, so emptiness is not checked here.
bool RemoveEmptySubfolder(FolderHandle parent, const std::string& name,
                          const FileIdentity& identity) {
  struct stat st;
  if (fstatat(Fd(parent), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      static_cast<uint64_t>(st.st_dev) != identity.device ||
      static_cast<uint64_t>(st.st_ino) != identity.inode)
    return false;
  return unlinkat(Fd(parent), name.c_str(), AT_REMOVEDIR) == 0;
}
