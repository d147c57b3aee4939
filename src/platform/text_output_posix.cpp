// Outputs on a POSIX system: where each file is written aside, how it is put
// in place, and which links on the way to it are followed.
//
// Each output opens the folder it lands in once, and makes, renames and
// removes its names relative to that folder, so that what its path names may
// change during the run without a name landing elsewhere. A temporary with a
// name is recorded with the output guard before the name exists, with the
// ending signals blocked around the calls that make the name and record it,
// so that however the process ends the name goes.
#include "platform/text_output_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/folders_posix.h"
#include "platform/output_guard.h"
#include "platform/system_errors.h"
#include "platform/text_output.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Holds the ending signals off while a name is made and recorded.
struct EndingSignalsHeld {
  sigset_t old;
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : kEndingSignals) sigaddset(&held, signalNumber);
    pthread_sigmask(SIG_BLOCK, &held, &old);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

int Fd(const TextOutput& output) { return static_cast<int>(output.handle); }

// A sticky world-writable folder, as /tmp: others may put names in it, but
// not take ours.
bool IsSharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// Opens the folder the output lands in and finds its name there, following
// the links on the way one component at a time, each only where the kernel's
// rule for sticky world-writable folders would (so also a folder on the way,
// not only the last name), and one in the file's place only as the rules
// allow. From a folder given open, a name that is no link is taken there as
// it is, without opening anything. False for a path that leads nowhere, names
// a folder, or takes a link not to be followed, or too many.
// Where the name was looked at already, `st` and `found` tell what stands
// there (`looked` true).
bool OpenOutputFolder(TextOutput& output, const std::string& path, const OutputRules& rules,
                      struct stat& st, bool& found, bool& looked) {
  looked = false;
  const LinkRule lastRule = rules.othersLinksRefused ? LinkRule::kOnlyOurs : LinkRule::kStickyRule;
  std::string walked = path;
  int start = AT_FDCWD;
  if (rules.folder != kNoFolder) {
    start = static_cast<int>(rules.folder);
    walked = path.substr(path.rfind('/') + 1);
    found = fstatat(start, walked.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT) {
      output.error = errno;
      return false;
    }
    if (!walked.empty() && walked != "." && walked != ".." && (!found || !S_ISLNK(st.st_mode))) {
      output.folder = start;
      output.finalName = walked;
      looked = true;
      return true;
    }
  }
  if (walked.empty()) return false;
  std::vector<std::string> missing;
  const int folder =
      WalkOutputPath(start, walked, lastRule, false, output.finalName, missing, output.error);
  if (folder < 0) return false;
  output.folder = folder;
  output.ownsFolder = true;
  return true;
}

// Resolves where the file lands and whether a file stands there. False when
// it cannot be written at all (a directory stands there, an existing file is
// not ours to write or not ours to replace, or a link is not to be followed).
bool ResolveOutput(TextOutput& output, const std::string& name, const OutputRules& rules,
                   bool& inPlace) {
  // A file too large for the limits must give our message, not kill us.
  static const bool sizeSignalIgnored = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  (void)sizeSignalIgnored;
  output = TextOutput{};
  output.name = name;
  output.finalPath = name;
  inPlace = false;
  struct stat st;
  bool found = false, looked = false;
  if (!OpenOutputFolder(output, name, rules, st, found, looked)) return false;
  if (!looked) {
    found = fstatat(output.folder, output.finalName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT) {
      output.error = errno;
      return false;
    }
  }
  if (!found) return true;
  output.replacing = true;
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return false;
  if (!S_ISREG(st.st_mode)) {
    // A device or fifo is written in place, as a plain open would, where the
    // rules allow it.
    inPlace = true;
    return !rules.regularFilesOnly;
  }
  // Replacing a file with other names would part it from them; writing
  // through them would rewrite it in place.
  if (st.st_nlink > 1) return false;
  // In a sticky world-writable folder, a file of a third user is not ours to
  // replace, as the kernel's protected_regular rule would not open it: its
  // owner could swap it for a link meanwhile.
  struct stat folder;
  if (fstat(output.folder, &folder) != 0) {
    output.error = errno;
    return false;
  }
  output.fileSystem = static_cast<uint64_t>(folder.st_dev);
  if (IsSharedFolder(folder) && st.st_uid != geteuid() && st.st_uid != folder.st_uid) return false;
  return faccessat(output.folder, output.finalName.c_str(), W_OK, AT_EACCESS) == 0;
}

// A name that no file in the folder has now, like mkostemp's.
std::string FreshTemporaryName() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t bits = FreshNameBits();
  std::string name = ".ventrix-";
  for (int i = 0; i < 6; ++i, bits /= sizeof kLetters - 1)
    name.push_back(kLetters[bits % (sizeof kLetters - 1)]);
  return name;
}

std::string PathOf(const TextOutput& output, const std::string& name) {
  const size_t slash = output.finalPath.rfind('/');
  return slash == std::string::npos ? name : output.finalPath.substr(0, slash + 1) + name;
}

void Named(TextOutput& output, const std::string& name, int record) {
  output.tempName = name;
  output.tempPath = PathOf(output, name);
  output.nameRecord = record;
}

// Creates a hidden named temporary in the folder, recorded before it exists.
// The descriptor, or -1.
int OpenNamedTemporary(TextOutput& output) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = FreshTemporaryName();
    EndingSignalsHeld held;
    const int record = RecordCreatedName(output.folder, name.c_str());
    if (record < 0) {
      output.error = kNoNameRecordFree;
      return -1;
    }
    // No permissions until it is recorded as ours by its inode.
    const int fd = openat(output.folder, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
      ConfirmName(record, st.st_dev, st.st_ino);
      Named(output, name, record);
      return fd;
    }
    const int error = errno;
    if (fd >= 0) {
      unlinkat(output.folder, name.c_str(), 0);
      close(fd);
    }
    ForgetName(record);
    if (fd >= 0 || error != EEXIST) {
      output.error = error;
      return -1;
    }
  }
  return -1;
}

// Gives the new file the old one's access: its owner and group (where the
// user may not give them, the file is refused rather than left to another),
// its extended attributes, its mode, and its ACL last, since a mode set after
// it would change the ACL's mask.
bool CopyAccess(TextOutput& output, int fd, const struct stat& old) {
  struct stat now;
  if (fchown(fd, old.st_uid, old.st_gid) != 0 &&
      (fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid))
    return false;
  if (fchmod(fd, old.st_mode & 07777) != 0) return false;
  return CopyExtendedAttributes(output.folder, output.finalName, fd);
}

// Opens a temporary file beside the final one, with the final file's access:
// one without a name where it can, a hidden named one otherwise.
bool OpenTemporary(TextOutput& output, const OutputRules& rules) {
  const int newBits =
      PermissionsLessUmask(rules.newFilePermissions >= 0 ? rules.newFilePermissions : 0666);
  // A file without a name is made with a new file's bits: nobody can open it
  // meanwhile.
  int fd = OpenUnnamedFile(output.folder, output.replacing ? 0600 : newBits);
  output.unnamed = fd >= 0;
  if (fd < 0) fd = OpenNamedTemporary(output);
  if (fd < 0) return false;
  output.handle = fd;
  struct stat st;
  bool ready;
  if (output.replacing &&
      fstatat(output.folder, output.finalName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    ready = S_ISREG(st.st_mode) && CopyAccess(output, fd, st);
  else
    // Set unless it was made with them (a folder's default ACL may give it
    // others).
    ready = (output.unnamed && fstat(fd, &st) == 0 &&
             static_cast<int>(st.st_mode & 07777) == newBits) ||
            fchmod(fd, static_cast<mode_t>(newBits)) == 0;
  if (!ready) {
    if (output.error == 0) output.error = errno;
    DropOutputHandle(output);
    return false;
  }
  output.syncLeftToGroup =
      rules.syncLeftToGroup && SyncedBeforeCommit(output) && GroupFlushHonoured(output.folder);
  return true;
}

// Gives the finished file without a name a name beside the final one, or the
// final name itself when no file stands there. False when no link can be
// made, or the close (which may report a failed write) fails.
bool LinkUnnamed(TextOutput& output) {
  const std::string source = UnnamedFileSource(Fd(output));
  bool linked = false;
  if (!output.replacing) {
    linked = linkat(AT_FDCWD, source.c_str(), output.folder, output.finalName.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
    // A file that appeared there meanwhile is replaced as any old one.
    if (!linked && errno != EEXIST) {
      output.error = errno;
      return false;
    }
  }
  struct stat st;
  if (!linked && fstat(Fd(output), &st) == 0) {
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
      const std::string name = FreshTemporaryName();
      int error;
      {
        EndingSignalsHeld held;
        const int record = RecordLinkedName(output.folder, name.c_str(), st.st_dev, st.st_ino);
        if (record < 0) {
          output.error = kNoNameRecordFree;
          break;
        }
        linked =
            linkat(AT_FDCWD, source.c_str(), output.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        error = errno;
        if (!linked) output.error = error;
        if (linked)
          Named(output, name, record);
        else
          ForgetName(record);
      }
      if (!linked && error != EEXIST) break;
    }
  }
  output.unnamed = false;
  const int fd = Fd(output);
  output.handle = -1;
  if (close(fd) != 0 && linked) {
    output.error = errno;
    // The named temporary goes with the caller's drop; a file linked
    // straight to its name goes here.
    if (output.tempName.empty()) unlinkat(output.folder, output.finalName.c_str(), 0);
    return false;
  }
  return linked;
}

bool OpenInPlace(TextOutput& output) {
  output.handle =
      openat(output.folder, output.finalName.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (output.handle < 0) output.error = errno;
  return output.handle >= 0;
}

// Lets go of the output's folder: closed when it was opened for it.
void CloseFolder(TextOutput& output) {
  if (output.folder >= 0 && output.ownsFolder) close(output.folder);
  output.folder = -1;
  output.ownsFolder = false;
}

}  // namespace

bool CreateTextOutput(TextOutput& output, const std::string& name, const OutputRules& rules) {
  bool inPlace;
  bool created = ResolveOutput(output, name, rules, inPlace);
  // An old file is replaced whole or not at all: when no temporary can be
  // made beside it, it is left as it is.
  if (created) created = inPlace ? OpenInPlace(output) : OpenTemporary(output, rules);
  if (!created || inPlace) CloseFolder(output);
  return created;
}

bool CreateTemporaryOutput(TextOutput& output, const std::string& name, const OutputRules& rules) {
  bool inPlace;
  if (!ResolveOutput(output, name, rules, inPlace) || inPlace || !OpenTemporary(output, rules)) {
    CloseFolder(output);
    const int error = output.error;
    output = TextOutput{};
    output.error = error;
    return false;
  }
  output.writtenAside = true;
  return true;
}

bool OpenStreamOutput(TextOutput& output, int fd, const std::string& name) {
  signal(SIGXFSZ, SIG_IGN);
  output = TextOutput{};
  output.name = name;
  output.finalPath = name;
  output.stream = true;
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    output.error = errno;
    return false;
  }
  output.handle = copy;
  return true;
}

long WriteOutputHandle(intptr_t handle, const char* data, size_t size) {
  for (;;) {
    ssize_t n = write(static_cast<int>(handle), data, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

void StartOutputWriteback(intptr_t handle, uint64_t offset, uint64_t size) {
  StartFileWriteback(static_cast<int>(handle), offset, size);
}

bool FinishOutputHandle(TextOutput& output) {
  const int fd = Fd(output);
  bool good = !output.failed;
  // What replaces an old file is on the disk before it takes the name, so
  // that a crash leaves the old file or the new one whole; syncing also makes
  // the rename quick, with the file's room allocated. A new file is left to
  // the system's writeback, as any program's output is.
  // One left to its group's flush stays open until then, named or not.
  if (good && SyncedBeforeCommit(output) && !output.syncLeftToGroup) {
    good = SyncFileData(fd);
    if (!good) output.error = errno;
  }
  if (output.unnamed || output.syncLeftToGroup) return good;
  output.handle = -1;
  if (close(fd) != 0) {
    if (good) output.error = errno;
    return false;
  }
  return good;
}

bool CommitTextOutput(TextOutput& output) {
  // A file whose flush failed, or that failed on the way, is never put in
  // place; one whose group was not flushed is synced alone first.
  bool good = !output.failed;
  if (good && output.syncLeftToGroup) {
    output.syncLeftToGroup = false;
    good = SyncFileData(Fd(output));
    if (!good) output.error = errno;
  }
  if (good && !output.unnamed && output.handle >= 0) {
    const int fd = Fd(output);
    output.handle = -1;
    good = close(fd) == 0;
    if (!good) output.error = errno;
  }
  if (!good) {
    DropTextOutput(output);
    return false;
  }
  if (output.unnamed && !LinkUnnamed(output)) {
    DropTextOutput(output);
    return false;
  }
  // Written in place, or linked straight to its name.
  if (output.tempName.empty()) {
    CloseFolder(output);
    return true;
  }
  const int old = HoldFile(output.folder, output.finalName);
  if (renameat(output.folder, output.tempName.c_str(), output.folder, output.finalName.c_str()) !=
      0) {
    output.error = errno;
    if (old >= 0) close(old);
    DropTextOutput(output);
    return false;
  }
  ForgetName(output.nameRecord);
  output.nameRecord = -1;
  output.tempName.clear();
  output.tempPath.clear();
  CloseFolder(output);
  // Held open so that its room is freed at the release rather than inside
  // the rename.
  if (old >= 0) {
    if (output.replaced >= 0) close(static_cast<int>(output.replaced));
    output.replaced = old;
  }
  return true;
}

bool FlushOutputGroup(TextOutput* const* outputs, size_t count) {
  // Each file system once, through a file of the group on it (a folder may
  // be held without being open for that).
  std::vector<uint64_t> flushed;
  int error = 0;
  for (size_t i = 0; i < count && error == 0; ++i) {
    const TextOutput& output = *outputs[i];
    if (!output.syncLeftToGroup) continue;
    bool seen = false;
    for (uint64_t fileSystem : flushed) seen = seen || fileSystem == output.fileSystem;
    if (seen) continue;
    flushed.push_back(output.fileSystem);
    if (!SyncFileSystem(Fd(output))) error = errno != 0 ? errno : EIO;
  }
  // The flush of the file system tells of a failed write since it was last
  // told to anyone; each file's own look, of one of its own since it was made.
  for (size_t i = 0; i < count; ++i) {
    TextOutput& output = *outputs[i];
    if (!output.syncLeftToGroup) continue;
    if (error == 0 && FileWritesHeld(Fd(output))) {
      output.syncLeftToGroup = false;
      continue;
    }
    output.failed = true;
    output.error = error != 0 ? error : (errno != 0 ? errno : EIO);
  }
  return error == 0;
}

void ReleaseReplacedFiles(TextOutput* const* outputs, size_t count, bool afterTheProcess) {
  int fds[kFilesGivenAtOnce];
  int held = 0;
  // Closed here, they are freed here, unless the guard holds them too: also
  // those gathered before outputs that replaced nothing.
  const auto letGo = [&] {
    if (afterTheProcess && held > 0) GiveFilesToGuard(fds, held);
    for (int k = 0; k < held; ++k) close(fds[k]);
    held = 0;
  };
  for (size_t i = 0; i < count; ++i) {
    if (outputs[i]->replaced < 0) continue;
    fds[held++] = static_cast<int>(outputs[i]->replaced);
    outputs[i]->replaced = -1;
    if (held == kFilesGivenAtOnce) letGo();
  }
  letGo();
}

void DropOutputHandle(TextOutput& output) {
  // A file without a name goes with its descriptor.
  if (output.handle >= 0) close(Fd(output));
  output.handle = -1;
  output.unnamed = false;
  if (!output.tempName.empty()) unlinkat(output.folder, output.tempName.c_str(), 0);
  ForgetName(output.nameRecord);
  output.nameRecord = -1;
  output.tempName.clear();
  output.tempPath.clear();
  CloseFolder(output);
}
