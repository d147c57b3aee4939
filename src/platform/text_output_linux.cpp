// Linux's own help for outputs: files without a name (O_TMPFILE), given their
// name through /proc, folders and holds that ask no permission (O_PATH),
// extended attributes, and one flush for a whole file system (syncfs).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text_output_posix.h"

std::string UnnamedFileSource(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Defined only where the tests' text_output_testutil is linked, which refuses
// files without a name at will as a file system without them would; the
// program never links it, so its reference stays empty and nothing is refused.
[[gnu::weak]] bool UnnamedFilesRefused();

namespace {

// Whether /proc leads back to this process's files: looked at once, with the
// first file without a name (0 not yet known, 1 it does, -1 it does not).
std::atomic<int> procLeadsBack{0};

}  // namespace

// It is given its name through its /proc entry, since linking the descriptor
// itself takes a privilege; that entry must lead back to it, or the finished
// file could never be put in place.
int OpenUnnamedFile(int folder, int mode) {
  if (UnnamedFilesRefused != nullptr && UnnamedFilesRefused()) return -1;
  if (procLeadsBack.load() < 0) return -1;
  int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0 || procLeadsBack.load() > 0) return fd;
  struct stat viaProc, own;
  if (stat(UnnamedFileSource(fd).c_str(), &viaProc) != 0 || fstat(fd, &own) != 0 ||
      viaProc.st_dev != own.st_dev || viaProc.st_ino != own.st_ino) {
    procLeadsBack.store(-1);
    close(fd);
    return -1;
  }
  procLeadsBack.store(1);
  return fd;
}

bool SyncFileData(int fd) { return fdatasync(fd) == 0; }

bool KernelReportsFlushErrors(const char* release) {
  char* end = nullptr;
  const long major = std::strtol(release, &end, 10);
  if (end == release) return false;
  const long minor = *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
  return major > 5 || (major == 5 && minor >= 8);
}

bool FileSystemHonoursGroupFlush(unsigned long type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3, which the same driver serves
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
  }
}

bool GroupFlushHonoured(int folder) {
  static const bool kernelReports = [] {
    utsname system;
    return uname(&system) == 0 && KernelReportsFlushErrors(system.release);
  }();
  struct statfs facts;
  return kernelReports && fstatfs(folder, &facts) == 0 &&
         FileSystemHonoursGroupFlush(static_cast<unsigned long>(facts.f_type));
}

bool SyncFileSystem(int fd) { return syncfs(fd) == 0; }

// After its file system's flush nothing of the file is left to write: this
// only waits for what is under way and tells whether a write of it failed
// since it was opened.
bool FileWritesHeld(int fd) { return sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE) == 0; }

// Only a start: a failure here is met again by the sync.
void StartFileWriteback(int fd, uint64_t offset, uint64_t size) {
  sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

int HoldFile(int folder, const std::string& name) {
  return openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

int OpenFolderStep(int folder, const char* name) {
  return openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

namespace {

enum class AttributeNeed { kSkipped, kTried, kRequired };

// Which attributes must come along: those that say who may read the file
// and the user's own; the system's labels where they may be set.
AttributeNeed NeedOf(const std::string& name) {
  if (name == "system.posix_acl_access" || name.starts_with("user."))
    return AttributeNeed::kRequired;
  if (name.starts_with("security.") || name.starts_with("trusted.")) return AttributeNeed::kTried;
  return AttributeNeed::kSkipped;
}

// The bytes of a list or value read by `read(room, size)`, sized first.
template <typename Read>
bool ReadSized(std::vector<char>& bytes, Read read) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    bytes.resize(static_cast<size_t>(size));
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

}  // namespace

bool CopyExtendedAttributes(int folder, const std::string& name, int fd) {
  const int held = HoldFile(folder, name);
  if (held < 0) return false;
  // The attributes of a file held without opening it are read through its
  // /proc entry, which leads to the file itself.
  const std::string source = UnnamedFileSource(held);
  std::vector<char> list;
  bool copied = ReadSized(
      list, [&](char* room, size_t size) { return listxattr(source.c_str(), room, size); });
  // A file system without extended attributes has none to copy.
  if (!copied && (errno == ENOTSUP || errno == ENOSYS)) copied = true, list.clear();
  for (size_t at = 0; copied && at < list.size();) {
    const std::string attribute(&list[at]);
    at += attribute.size() + 1;
    const AttributeNeed need = NeedOf(attribute);
    if (need == AttributeNeed::kSkipped) continue;
    std::vector<char> value;
    const bool done = ReadSized(value,
                                [&](char* room, size_t size) {
                                  return getxattr(source.c_str(), attribute.c_str(), room, size);
                                }) &&
                      fsetxattr(fd, attribute.c_str(), value.data(), value.size(), 0) == 0;
    if (!done && need == AttributeNeed::kRequired) copied = false;
  }
  close(held);
  return copied;
}
