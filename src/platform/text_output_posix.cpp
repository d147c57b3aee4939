// Outputs on a POSIX system: where each file is written aside, how it is put
// in place, and how no temporary name outlives the run.
//
// A temporary with a name is recorded before the name exists, with the
// ending signals blocked around the calls that make the name and record it,
// so the signal handler always sees an exact record. A run killed outright
// runs no handler: the guard, a small process forked at the start, removes
// the names still recorded once the run has ended. Both remove only a name
// whose file is the one recorded, never one another run made. The guard also
// takes over the old files the run replaced, so that the file system frees
// them after the run rather than within it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/process.h"
#include "platform/text_output.h"

// Provided by text_output_linux.cpp, or by text_output_portable.cpp where the
// system has no files without a name.
std::string UnnamedFileSource(int fd);
int OpenUnnamedFile(const std::string& directory);
bool SyncFileData(int fd);
void StartFileWriteback(int fd, uint64_t offset, uint64_t size);
int HoldFile(const std::string& path);

namespace {

constexpr size_t kBlockSize = size_t{1} << 20;

// The temporary names of the run. Up to the three outputs of a run are
// written at a time.
constexpr int kPendingSlots = 4;
constexpr size_t kPathRoom = 4096;

enum PendingState : int {
  kFree = 0,
  // An exclusive open of the name is under way; its inode is known only
  // once the open returns. Ours is then an empty file with no permissions.
  kCreating = 1,
  // The name is ours while it names the recorded file.
  kNamed = 2,
};

struct PendingName {
  volatile sig_atomic_t state;
  dev_t device;
  ino_t inode;
  uid_t owner;
  char path[kPathRoom];
};

struct PendingNames {
  PendingName slots[kPendingSlots];
};

PendingNames localNames;
// In memory shared with the guard once it runs.
PendingNames* pendingNames = &localNames;

// Removes the recorded name if it still names our file. Async-signal-safe.
void RemoveIfOurs(PendingName& slot) {
  const int state = slot.state;
  if (state == kFree) return;
  struct stat st;
  if (lstat(slot.path, &st) == 0 && S_ISREG(st.st_mode)) {
    const bool ours = state == kNamed ? st.st_dev == slot.device && st.st_ino == slot.inode
                                      : st.st_size == 0 && (st.st_mode & 07777) == 0 &&
                                            st.st_uid == slot.owner && st.st_nlink == 1;
    if (ours) unlink(slot.path);
  }
  slot.state = kFree;
}

void DropPendingNames() {
  for (PendingName& slot : pendingNames->slots) RemoveIfOurs(slot);
}

// A free slot for a new temporary name, or -1.
int FreePendingSlot() {
  static bool hooked = false;
  if (!hooked) {
    AtProcessEnd(DropPendingNames);
    hooked = true;
  }
  for (int i = 0; i < kPendingSlots; ++i) {
    if (pendingNames->slots[i].state == kFree) return i;
  }
  return -1;
}

// Fills the slot; the state goes last, so that a process killed meanwhile
// leaves it free.
void RecordName(int slot, const std::string& path, PendingState state, const struct stat* st) {
  PendingName& record = pendingNames->slots[slot];
  record.state = kFree;
  std::memcpy(record.path, path.c_str(), path.size() + 1);
  record.device = st != nullptr ? st->st_dev : 0;
  record.inode = st != nullptr ? st->st_ino : 0;
  record.owner = geteuid();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  record.state = state;
}

// The name being created is ours: the file it names is known now.
void ConfirmName(int slot, const struct stat& st) {
  PendingName& record = pendingNames->slots[slot];
  record.device = st.st_dev;
  record.inode = st.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  record.state = kNamed;
}

void ForgetName(int slot) {
  if (slot >= 0) pendingNames->slots[slot].state = kFree;
}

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

// The most old files handed to the guard at once.
constexpr int kHeldFiles = 4;
// Our end of the guard's socket, while the guard runs.
int guardSocket = -1;

// Hands the old files to the guard, which keeps them until the run has
// ended. False when it cannot take them.
bool GiveToGuard(const int* fds, int count) {
  if (guardSocket < 0 || count == 0) return false;
  char room[CMSG_SPACE(sizeof(int) * kHeldFiles)] = {};
  char byte = 0;
  iovec data{&byte, 1};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = room;
  message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int) * count);
  std::memcpy(CMSG_DATA(rights), fds, sizeof(int) * count);
  for (;;) {
    // SIGPIPE is ignored by the whole program: a guard gone is a failed send.
    const ssize_t sent = sendmsg(guardSocket, &message, 0);
    if (sent < 0 && errno == EINTR) continue;
    return sent == 1;
  }
}

// The guard's wait for the run's end: the old files handed over meanwhile
// stay open in the guard until then.
void AwaitRunEnd(int socket) {
  char room[CMSG_SPACE(sizeof(int) * kHeldFiles)];
  for (;;) {
    char byte;
    iovec data{&byte, 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = room;
    message.msg_controllen = sizeof room;
    const ssize_t got = recvmsg(socket, &message, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
  }
}

int Fd(const TextOutput& output) { return static_cast<int>(output.handle); }

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Follows the symbolic links at the end of the path, each only where the
// kernel's rule for links in sticky world-writable directories would follow
// it for an open: in such a directory only a link owned by us or by the
// directory's owner. False for a link not to be followed, or too many.
bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
    const std::string directory = DirectoryOf(path);
    struct stat folder;
    if (stat(directory.c_str(), &folder) != 0) return false;
    if ((folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0 &&
        link.st_uid != geteuid() && link.st_uid != folder.st_uid)
      return false;
    std::string target(kPathRoom, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    path = target[0] == '/' ? target : directory + "/" + target;
  }
  return false;
}

// Resolves where the file lands and whether a file stands there. False when
// it cannot be written at all (a directory stands there, an existing file is
// not ours to write, or a link is not to be followed).
bool ResolveOutput(TextOutput& output, const std::string& name, bool& inPlace) {
  // A file too large for the limits must give our message, not kill us.
  signal(SIGXFSZ, SIG_IGN);
  output = TextOutput{};
  output.name = name;
  output.finalPath = name;
  inPlace = false;
  if (!FollowLinks(output.finalPath)) return false;
  struct stat st;
  if (stat(output.finalPath.c_str(), &st) != 0) return true;
  output.replacing = true;
  if (S_ISDIR(st.st_mode)) return false;
  if (!S_ISREG(st.st_mode)) {
    // A device or fifo is written in place, as a plain open would.
    inPlace = true;
    return true;
  }
  return faccessat(AT_FDCWD, output.finalPath.c_str(), W_OK, AT_EACCESS) == 0;
}

bool unnamedAllowed = true;

// A name that no file in the directory has now, like mkostemp's.
std::string FreshTemporaryName(const std::string& directory) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random(
      static_cast<unsigned>(getpid()) ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string name = directory + "/.ventrix-";
  for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  return name;
}

// Creates a hidden named temporary in the directory, recorded before it
// exists. The descriptor, or -1.
int OpenNamedTemporary(TextOutput& output, const std::string& directory) {
  const int slot = FreePendingSlot();
  if (slot < 0) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = FreshTemporaryName(directory);
    if (path.size() >= kPathRoom) return -1;
    int fd;
    {
      EndingSignalsHeld held;
      RecordName(slot, path, kCreating, nullptr);
      // No permissions until it is recorded as ours by its inode.
      fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
      struct stat st;
      if (fd >= 0 && fstat(fd, &st) == 0) {
        ConfirmName(slot, st);
        output.tempPath = path;
        output.pendingSlot = slot;
        return fd;
      }
      const int error = errno;
      if (fd >= 0) {
        unlink(path.c_str());
        close(fd);
      }
      ForgetName(slot);
      if (fd >= 0 || error != EEXIST) return -1;
    }
  }
  return -1;
}

// Opens a temporary file beside the final one, with the final file's owner
// and mode: one without a name where it can, a hidden named one otherwise.
bool OpenTemporary(TextOutput& output) {
  const std::string directory = DirectoryOf(output.finalPath);
  // An old file is replaced through a hidden name beside it; where that name
  // would be too long for the system, say so now, before anything is written.
  if (output.replacing && directory.size() + sizeof "/.ventrix-XXXXXX" > kPathRoom) return false;
  int fd = unnamedAllowed ? OpenUnnamedFile(directory) : -1;
  output.unnamed = fd >= 0;
  if (fd < 0) fd = OpenNamedTemporary(output, directory);
  if (fd < 0) return false;
  struct stat st;
  if (output.replacing && stat(output.finalPath.c_str(), &st) == 0) {
    (void)!fchown(fd, st.st_uid, st.st_gid);
    fchmod(fd, st.st_mode & 07777);
  } else {
    fchmod(fd, NewFileMode());
  }
  output.handle = fd;
  output.buffer.reserve(kBlockSize);
  return true;
}

// Gives the finished file without a name a name beside the final one, or the
// final name itself when no file stands there. False when no link can be
// made, or the close (which may report a failed write) fails.
bool LinkUnnamed(TextOutput& output) {
  const std::string source = UnnamedFileSource(Fd(output));
  bool linked = false;
  if (!output.replacing) {
    linked = linkat(AT_FDCWD, source.c_str(), AT_FDCWD, output.finalPath.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
    // A file that appeared there meanwhile is replaced as any old one.
    if (!linked && errno != EEXIST) return false;
  }
  struct stat st;
  if (!linked && fstat(Fd(output), &st) == 0) {
    const int slot = FreePendingSlot();
    const std::string directory = DirectoryOf(output.finalPath);
    for (int attempt = 0; slot >= 0 && attempt < 100 && !linked; ++attempt) {
      const std::string name = FreshTemporaryName(directory);
      if (name.size() >= kPathRoom) break;
      int error;
      {
        EndingSignalsHeld held;
        RecordName(slot, name, kNamed, &st);
        linked = linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        error = errno;
        if (linked) {
          output.tempPath = name;
          output.pendingSlot = slot;
        } else {
          ForgetName(slot);
        }
      }
      if (!linked && error != EEXIST) break;
    }
  }
  output.unnamed = false;
  const int fd = Fd(output);
  output.handle = -1;
  if (close(fd) != 0 && linked) {
    // The named temporary goes with the caller's drop; a file linked
    // straight to its name goes here.
    if (output.tempPath.empty()) unlink(output.finalPath.c_str());
    return false;
  }
  return linked;
}

bool OpenInPlace(TextOutput& output) {
  output.handle = open(output.finalPath.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  return output.handle >= 0;
}

}  // namespace

void StartOutputGuard() {
  static bool started = false;
  if (started) return;
  started = true;
  void* shared = mmap(nullptr, sizeof(PendingNames), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    munmap(shared, sizeof(PendingNames));
    return;
  }
  // The guard must never run the program's own signal handling.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid == 0) {
    // The guard: it keeps standard output and error open, so that whoever
    // reads them to their end also waits for it, and ignores the signals that
    // end the run, then removes what the run left once its end of the socket
    // closes, however it ended; the old files it was given go with it.
    for (int signalNumber :
         {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGWINCH})
      signal(signalNumber, SIG_IGN);
    // The write end goes whatever its number: a guard that held it would
    // never see the run end, and would hold standard output for ever.
    close(ends[1]);
    for (int fd = 0; fd < 256; ++fd)
      if (fd != STDOUT_FILENO && fd != STDERR_FILENO && fd != ends[0]) close(fd);
    AwaitRunEnd(ends[0]);
    for (PendingName& slot : static_cast<PendingNames*>(shared)->slots) RemoveIfOurs(slot);
    _exit(0);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    munmap(shared, sizeof(PendingNames));
    return;
  }
  // Kept open until the process ends; only the old files go through it.
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  guardSocket = ends[1];
  pendingNames = static_cast<PendingNames*>(shared);
}

bool CreateTextOutput(TextOutput& output, const std::string& name) {
  bool inPlace;
  if (!ResolveOutput(output, name, inPlace)) return false;
  if (inPlace) return OpenInPlace(output);
  // An old file is replaced whole or not at all: when no temporary can be
  // made beside it, it is left as it is.
  return OpenTemporary(output);
}

bool CreateTemporaryOutput(TextOutput& output, const std::string& name) {
  bool inPlace;
  if (!ResolveOutput(output, name, inPlace) || inPlace || !OpenTemporary(output)) {
    output = TextOutput{};
    return false;
  }
  output.writtenAside = true;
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
  if (good && SyncedBeforeCommit(output)) good = SyncFileData(fd);
  if (output.unnamed) return good;
  output.handle = -1;
  return close(fd) == 0 && good;
}

bool CommitTextOutput(TextOutput& output) {
  if (output.unnamed && !LinkUnnamed(output)) {
    DropTextOutput(output);
    return false;
  }
  // Written in place, or linked straight to its name.
  if (output.tempPath.empty()) return true;
  const int old = HoldFile(output.finalPath);
  if (rename(output.tempPath.c_str(), output.finalPath.c_str()) != 0) {
    if (old >= 0) close(old);
    DropTextOutput(output);
    return false;
  }
  ForgetName(output.pendingSlot);
  output.pendingSlot = -1;
  output.tempPath.clear();
  // Held open so that its room is freed at the release rather than inside
  // the rename.
  if (old >= 0) {
    if (output.replaced >= 0) close(static_cast<int>(output.replaced));
    output.replaced = old;
  }
  return true;
}

void ReleaseReplacedFiles(TextOutput* const* outputs, size_t count, bool afterTheProcess) {
  int fds[kHeldFiles];
  int held = 0;
  for (size_t i = 0; i < count; ++i) {
    if (outputs[i]->replaced < 0) continue;
    fds[held++] = static_cast<int>(outputs[i]->replaced);
    outputs[i]->replaced = -1;
    if (held == kHeldFiles || i + 1 == count) {
      // Closed here, they are freed here, unless the guard holds them too.
      if (afterTheProcess) GiveToGuard(fds, held);
      for (int k = 0; k < held; ++k) close(fds[k]);
      held = 0;
    }
  }
  for (int k = 0; k < held; ++k) close(fds[k]);
}

void DropOutputHandle(TextOutput& output) {
  // A file without a name goes with its descriptor.
  if (output.handle >= 0) close(Fd(output));
  output.handle = -1;
  output.unnamed = false;
  if (!output.tempPath.empty()) unlink(output.tempPath.c_str());
  ForgetName(output.pendingSlot);
  output.pendingSlot = -1;
  output.tempPath.clear();
}

void AllowUnnamedTemporaries(bool allowed) { unnamedAllowed = allowed; }
