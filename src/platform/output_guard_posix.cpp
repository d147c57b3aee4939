// The guard of the temporary names on a POSIX system.
//
// The records live in memory shared with the guard once it runs. Each record
// is claimed by one run at a time; its folder goes to the guard over the
// guard's socket before the record counts, so that the guard removes the
// name relative to the very folder the run made it in, whatever happened to
// the folder's path meanwhile. Both the process's own end and the guard
// remove only a name whose file is the one recorded, never one another run
// made. The guard also takes over the old files the runs replaced, so that
// the file system frees them after the process rather than within it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/folders_posix.h"
#include "platform/output_guard.h"
#include "platform/process.h"

namespace {

// Three outputs for each of many runs at once, and a link name while one is
// put in place.
constexpr int kRecords = 256;
// Room for a temporary's own name in its folder (".ventrix-" and six letters).
constexpr size_t kNameRoom = 32;

enum RecordState : int {
  kFree = 0,
  // Taken by a run that is filling it in: nothing to remove yet.
  kClaimed = 1,
  // An exclusive create of the name is under way; its inode is known only
  // once the create returns. Ours is then an empty file with no permissions.
  kCreating = 2,
  // The name is ours while it names the recorded file.
  kNamed = 3,
};

struct NameRecord {
  std::atomic<int> state;
  int folder;  // the run's descriptor of the folder
  uid_t owner;
  uint64_t device;
  uint64_t inode;
  char name[kNameRoom];
};

struct NameRecords {
  NameRecord records[kRecords];
};

static_assert(std::atomic<int>::is_always_lock_free);

NameRecords localRecords;
// In memory shared with the guard once it runs.
NameRecords* names = &localRecords;

// Our end of the guard's socket, while the guard runs.
int guardSocket = -1;

// The guard's own files beside the folders and old files it is sent:
// standard output and error, its socket, and some to spare.
constexpr int kGuardsOwnFiles = 8;
// The files the guard may hold open, from the limit it started with.
int guardFiles = kRecords + kGuardsOwnFiles;

// What goes over the guard's socket, one message a send, with its files.
struct GuardMessage {
  int32_t record;  // the record whose folder comes with it, or -1 for old files
  int32_t count;   // the files that come with it
};

// Removes the recorded name, relative to the folder, if it still names our
// file. Async-signal-safe.
void RemoveIfOurs(const NameRecord& record, int folder) {
  const int state = record.state.load();
  if ((state != kCreating && state != kNamed) || folder < 0) return;
  struct stat st;
  if (fstatat(folder, record.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  const bool ours = state == kNamed ? st.st_dev == record.device && st.st_ino == record.inode
                                    : st.st_size == 0 && (st.st_mode & 07777) == 0 &&
                                          st.st_uid == record.owner && st.st_nlink == 1;
  if (ours) unlinkat(folder, record.name, 0);
}

// The process's own end: its descriptors are still open.
void RemoveRecordedNames() {
  for (const NameRecord& record : names->records) RemoveIfOurs(record, record.folder);
}

bool Send(const GuardMessage& header, const int* fds, int count) {
  char room[CMSG_SPACE(sizeof(int) * kFilesGivenAtOnce)] = {};
  iovec data{const_cast<GuardMessage*>(&header), sizeof header};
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
    return sent == static_cast<ssize_t>(sizeof header);
  }
}

// Claims a free record and fills it in; the state goes last, so that a
// process killed meanwhile leaves nothing to remove.
int Record(int folder, const char* name, RecordState state, uint64_t device, uint64_t inode) {
  static std::atomic<bool> hooked{false};
  if (!hooked.exchange(true)) AtProcessEnd(RemoveRecordedNames);
  if (std::strlen(name) >= kNameRoom) return -1;
  for (int i = 0; i < kRecords; ++i) {
    NameRecord& record = names->records[i];
    int expected = kFree;
    if (!record.state.compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(record.name, name, std::strlen(name) + 1);
    record.folder = folder;
    record.owner = geteuid();
    record.device = device;
    record.inode = inode;
    // The guard learns the folder before the name counts; a guard that
    // cannot could not remove it, so no such name is made.
    if (guardSocket >= 0 && !Send(GuardMessage{i, 1}, &folder, 1)) {
      record.state.store(kFree);
      return -1;
    }
    record.state.store(state);
    return i;
  }
  return -1;
}

// The guard's wait for the process's end: the folders of the records and the
// old files handed over meanwhile stay open in the guard until then.
// Old files beyond what leaves room for every record's folder are closed at
// once: freed by the guard, still off the run's way.
void AwaitProcessEnd(int socket, int* folders) {
  char room[CMSG_SPACE(sizeof(int) * kFilesGivenAtOnce)];
  int oldFilesKept = 0;
  const int oldFilesRoom = guardFiles - kRecords - kGuardsOwnFiles;
  for (;;) {
    GuardMessage header{};
    iovec data{&header, sizeof header};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = room;
    message.msg_controllen = sizeof room;
    const ssize_t got = recvmsg(socket, &message, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS) continue;
    if (header.record < 0 || header.record >= kRecords) {
      const int count = static_cast<int>((rights->cmsg_len - CMSG_LEN(0)) / sizeof(int));
      int fds[kFilesGivenAtOnce];
      std::memcpy(fds, CMSG_DATA(rights), sizeof(int) * (count < kFilesGivenAtOnce ? count : 0));
      for (int k = 0; k < count && k < kFilesGivenAtOnce; ++k) {
        if (oldFilesKept < oldFilesRoom)
          ++oldFilesKept;
        else
          close(fds[k]);
      }
      continue;
    }
    int folder;
    std::memcpy(&folder, CMSG_DATA(rights), sizeof folder);
    if (folders[header.record] >= 0) close(folders[header.record]);
    folders[header.record] = folder;
  }
}

}  // namespace

int NameRecordRoom() {
  const int room = guardFiles - kGuardsOwnFiles;
  return room < kRecords ? (room > 0 ? room : 0) : kRecords;
}

int RecordCreatedName(int folder, const char* name) {
  return Record(folder, name, kCreating, 0, 0);
}

int RecordLinkedName(int folder, const char* name, uint64_t device, uint64_t inode) {
  return Record(folder, name, kNamed, device, inode);
}

void ConfirmName(int record, uint64_t device, uint64_t inode) {
  NameRecord& entry = names->records[record];
  entry.device = device;
  entry.inode = inode;
  entry.state.store(kNamed);
}

void ForgetName(int record) {
  if (record >= 0) names->records[record].state.store(kFree);
}

bool GiveFilesToGuard(const int* fds, int count) {
  if (guardSocket < 0 || count <= 0 || count > kFilesGivenAtOnce) return false;
  return Send(GuardMessage{-1, count}, fds, count);
}

void StartOutputGuard() {
  static bool started = false;
  if (started) return;
  started = true;
  // Fixed now, before any thread: asking for the umask changes it a moment.
  ProcessUmask();
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
    guardFiles = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t{1 << 20}
                     ? 1 << 20
                     : static_cast<int>(limit.rlim_cur);
  void* shared =
      mmap(nullptr, sizeof(NameRecords), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    munmap(shared, sizeof(NameRecords));
    return;
  }
  NameRecords* sharedRecords = new (shared) NameRecords{};
  // The guard must never run the program's own signal handling.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid == 0) {
    // The guard: it keeps standard output and error open, so that whoever
    // reads them to their end also waits for it, and ignores the signals that
    // end the run, then removes what the runs left once the process's end of
    // the socket closes, however it ended; the old files it was given go with
    // it.
    for (int signalNumber :
         {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGWINCH})
      signal(signalNumber, SIG_IGN);
    // The write end goes whatever its number: a guard that held it would
    // never see the process end, and would hold standard output for ever.
    close(ends[1]);
    for (int fd = 0; fd < 256; ++fd)
      if (fd != STDOUT_FILENO && fd != STDERR_FILENO && fd != ends[0]) close(fd);
    static int folders[kRecords];
    for (int& folder : folders) folder = -1;
    AwaitProcessEnd(ends[0], folders);
    for (int i = 0; i < kRecords; ++i) RemoveIfOurs(sharedRecords->records[i], folders[i]);
    _exit(0);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    munmap(shared, sizeof(NameRecords));
    return;
  }
  // Kept open until the process ends.
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  guardSocket = ends[1];
  names = sharedRecords;
}
