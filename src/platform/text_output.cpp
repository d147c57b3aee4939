#include "platform/text_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/helper_thread.h"
#include "platform/process.h"

namespace {

constexpr size_t kBlockSize = size_t{1} << 20;

// The temporary files being written, removed if the process ends before they
// are put in place. Up to the three outputs of a run are open at a time.
constexpr int kPendingSlots = 4;
char* volatile pendingTemps[kPendingSlots] = {};

void DropPendingTemps() {
  for (int i = 0; i < kPendingSlots; ++i) {
    if (pendingTemps[i] != nullptr) unlink(pendingTemps[i]);
  }
}

// A free slot for a new temporary, or -1.
int FreePendingSlot() {
  static bool hooked = false;
  if (!hooked) {
    AtProcessEnd(DropPendingTemps);
    hooked = true;
  }
  for (int i = 0; i < kPendingSlots; ++i) {
    if (pendingTemps[i] == nullptr) return i;
  }
  return -1;
}

void SetPendingTemp(int slot, const std::string& path) {
  if (slot < 0) return;
  char* old = pendingTemps[slot];
  pendingTemps[slot] = path.empty() ? nullptr : strdup(path.c_str());
  std::free(old);
}

[[noreturn]] void CannotWrite(const TextOutput& output) {
  Fatal("\nCannot write file " + output.name);
}

void WriteFailed(TextOutput& output) {
  if (!output.deferFaults) CannotWrite(output);
  output.failed = true;
}

void WriteAll(TextOutput& output, const char* data, size_t size) {
  while (size > 0 && !output.failed) {
    ssize_t n = write(output.fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      WriteFailed(output);
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void FlushBuffer(TextOutput& output) {
  WriteAll(output, output.buffer.data(), output.buffer.size());
  output.buffer.clear();
}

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

// Resolves where the file lands and whether it exists. False when it cannot
// be written at all (a directory stands there, or an existing file is not
// ours to write).
bool ResolveOutput(TextOutput& output, const std::string& name, bool& exists, bool& inPlace,
                   struct stat& st) {
  // A file too large for the limits must give our message, not kill us.
  signal(SIGXFSZ, SIG_IGN);
  output = TextOutput{};
  output.name = name;
  output.finalPath = name;
  exists = false;
  inPlace = false;
  if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Write through a symbolic link to the file it names, and keep the link.
    if (char* resolved = realpath(name.c_str(), nullptr)) {
      output.finalPath = resolved;
      std::free(resolved);
    }
  }
  if (stat(output.finalPath.c_str(), &st) == 0) {
    exists = true;
    if (S_ISDIR(st.st_mode)) return false;
    if (!S_ISREG(st.st_mode)) {
      // A device or fifo is written in place, as a plain open would.
      inPlace = true;
      return true;
    }
    if (access(output.finalPath.c_str(), W_OK) != 0) return false;
  }
  return true;
}

bool unnamedAllowed = true;

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file without a name in the directory, or -1 where the file system has
// none (or refuses one). It is given its name through its /proc entry, since
// linking the descriptor itself takes a privilege; that entry must lead back
// to it, or the finished file could never be put in place.
int OpenUnnamed(const std::string& directory) {
  if (!unnamedAllowed) return -1;
  int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat viaProc, own;
  if (stat(ProcPath(fd).c_str(), &viaProc) != 0 || fstat(fd, &own) != 0 ||
      viaProc.st_dev != own.st_dev || viaProc.st_ino != own.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

// Opens a temporary file beside the final one, with the final file's mode:
// one without a name where it can, a hidden named one otherwise.
bool OpenTemporary(TextOutput& output, bool exists, const struct stat& st) {
  const std::string directory = DirectoryOf(output.finalPath);
  int fd = OpenUnnamed(directory);
  int slot = -1;
  std::string path;
  if (fd < 0) {
    slot = FreePendingSlot();
    if (slot < 0) return false;
    path = directory + "/.ventrix-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return false;
  }
  if (exists) {
    (void)!fchown(fd, st.st_uid, st.st_gid);
    fchmod(fd, st.st_mode & 07777);
  } else {
    fchmod(fd, NewFileMode());
  }
  output.fd = fd;
  output.unnamed = path.empty();
  output.tempPath = path;
  output.pendingSlot = slot;
  SetPendingTemp(slot, output.tempPath);
  output.buffer.reserve(kBlockSize);
  return true;
}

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

// Gives the finished file without a name its place. Where no file stands at
// the final name it is linked straight to it; otherwise it is linked under a
// fresh name beside the old file, as a named temporary, and the rename that
// follows replaces the old file in one step. False when the link or the
// close (which may report a failed write) fails; no name of it is left then.
bool LinkUnnamed(TextOutput& output) {
  const std::string source = ProcPath(output.fd);
  bool linked =
      linkat(AT_FDCWD, source.c_str(), AT_FDCWD, output.finalPath.c_str(), AT_SYMLINK_FOLLOW) == 0;
  if (!linked && errno == EEXIST) {
    const std::string directory = DirectoryOf(output.finalPath);
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
      std::string name = FreshTemporaryName(directory);
      if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        linked = true;
        output.tempPath = name;
        output.pendingSlot = FreePendingSlot();
        SetPendingTemp(output.pendingSlot, output.tempPath);
      } else if (errno != EEXIST) {
        break;
      }
    }
  }
  output.unnamed = false;
  const int fd = output.fd;
  output.fd = -1;
  if (close(fd) != 0 && linked) {
    // The named temporary goes with the caller's drop; a file linked
    // straight to its name goes here.
    if (output.tempPath.empty()) unlink(output.finalPath.c_str());
    return false;
  }
  return linked;
}

bool OpenInPlace(TextOutput& output) {
  output.fd = open(output.finalPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  return output.fd >= 0;
}

}  // namespace

bool CreateTextOutput(TextOutput& output, const std::string& name) {
  bool exists, inPlace;
  struct stat st;
  if (!ResolveOutput(output, name, exists, inPlace, st)) return false;
  if (inPlace) return OpenInPlace(output);
  if (OpenTemporary(output, exists, st)) return true;
  // A directory we may not add to can still hold a file we may rewrite.
  return exists && OpenInPlace(output);
}

bool CreateTemporaryOutput(TextOutput& output, const std::string& name) {
  bool exists, inPlace;
  struct stat st;
  if (!ResolveOutput(output, name, exists, inPlace, st) || inPlace ||
      !OpenTemporary(output, exists, st)) {
    output = TextOutput{};
    return false;
  }
  output.deferFaults = true;
  return true;
}

void WriteTextOutput(TextOutput& output, std::string_view bytes) {
  if (output.failed) return;
  if (output.buffer.size() + bytes.size() > kBlockSize) {
    FlushBuffer(output);
    if (bytes.size() >= kBlockSize) {
      WriteAll(output, bytes.data(), bytes.size());
      return;
    }
  }
  output.buffer.append(bytes);
}

struct OutputWriter {
  // Chunks waiting, at most this many, so that memory stays bounded when
  // the disk is slower than the composing.
  static constexpr size_t kMaxWaiting = 1;
  std::deque<std::string> waiting;
  std::vector<std::string> spare;  // written chunks, kept for their room
  bool done = false;               // no more chunks come
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
};

namespace {

void WriteChunks(TextOutput& output, OutputWriter& writer) {
  for (;;) {
    std::string chunk;
    {
      std::unique_lock lock(writer.mutex);
      writer.changed.wait(lock, [&] { return writer.done || !writer.waiting.empty(); });
      if (writer.waiting.empty()) return;
      chunk = std::move(writer.waiting.front());
      writer.waiting.pop_front();
    }
    WriteAll(output, chunk.data(), chunk.size());
    chunk.clear();
    {
      std::lock_guard lock(writer.mutex);
      writer.spare.push_back(std::move(chunk));
    }
    writer.changed.notify_all();
  }
}

void StopOutputWriter(TextOutput& output) {
  OutputWriter* writer = output.writer;
  if (writer == nullptr) return;
  {
    std::lock_guard lock(writer->mutex);
    writer->done = true;
  }
  writer->changed.notify_all();
  writer->thread.join();
  delete writer;
  output.writer = nullptr;
}

}  // namespace

void HandOverChunk(TextOutput& output, std::string& chunk) {
  OutputWriter* writer = output.writer;
  if (writer == nullptr) {
    WriteTextOutput(output, chunk);
    chunk.clear();
    return;
  }
  std::string next;
  {
    std::unique_lock lock(writer->mutex);
    writer->changed.wait(lock, [&] { return writer->waiting.size() < OutputWriter::kMaxWaiting; });
    writer->waiting.push_back(std::move(chunk));
    if (!writer->spare.empty()) {
      next = std::move(writer->spare.back());
      writer->spare.pop_back();
    }
  }
  writer->changed.notify_all();
  chunk = std::move(next);
  chunk.clear();
}

void StartOutputWriter(TextOutput& output) {
  if (output.writer != nullptr || !output.deferFaults) return;
  // What the buffer holds goes first.
  FlushBuffer(output);
  output.writer = new OutputWriter;
  OutputWriter* writer = output.writer;
  writer->thread = StartHelperThread([&output, writer] { WriteChunks(output, *writer); });
  if (!output.writer->thread.joinable()) {
    delete output.writer;
    output.writer = nullptr;
  }
}

bool FinishTextOutput(TextOutput& output) {
  StopOutputWriter(output);
  FlushBuffer(output);
  if (output.unnamed) return !output.failed;
  int fd = output.fd;
  output.fd = -1;
  if (close(fd) != 0) output.failed = true;
  return !output.failed;
}

void CommitTextOutput(TextOutput& output) {
  if (output.unnamed && !LinkUnnamed(output)) {
    DropTextOutput(output);
    CannotWrite(output);
  }
  // Written in place, or linked straight to its name.
  if (output.tempPath.empty()) return;
  if (rename(output.tempPath.c_str(), output.finalPath.c_str()) != 0) {
    DropTextOutput(output);
    CannotWrite(output);
  }
  SetPendingTemp(output.pendingSlot, "");
  output.pendingSlot = -1;
  output.tempPath.clear();
}

void DropTextOutput(TextOutput& output) {
  StopOutputWriter(output);
  // A file without a name goes with its descriptor.
  if (output.fd >= 0) close(output.fd);
  output.fd = -1;
  output.unnamed = false;
  if (!output.tempPath.empty()) unlink(output.tempPath.c_str());
  SetPendingTemp(output.pendingSlot, "");
  output.pendingSlot = -1;
  output.tempPath.clear();
}

void CloseTextOutput(TextOutput& output) {
  if (!FinishTextOutput(output)) CannotWrite(output);
  CommitTextOutput(output);
}

void AllowUnnamedTemporaries(bool allowed) { unnamedAllowed = allowed; }
