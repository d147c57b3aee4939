#include "platform/text_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace {

constexpr size_t kBlockSize = size_t{1} << 20;

// The temporary file being written, removed if the process ends before it is
// put in place. Only one output is open at a time.
char* volatile pendingTemp = nullptr;

void DropPendingTemp() {
  if (pendingTemp != nullptr) unlink(pendingTemp);
}

void SetPendingTemp(const std::string& path) {
  static bool hooked = false;
  if (!hooked) {
    AtProcessEnd(DropPendingTemp);
    hooked = true;
  }
  char* old = pendingTemp;
  pendingTemp = path.empty() ? nullptr : strdup(path.c_str());
  std::free(old);
}

[[noreturn]] void CannotWrite(const TextOutput& output) {
  Fatal("\nCannot write file " + output.name);
}

void WriteAll(TextOutput& output, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(output.fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) CannotWrite(output);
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

}  // namespace

bool CreateTextOutput(TextOutput& output, const std::string& name) {
  // A file too large for the limits must give our message, not kill us.
  signal(SIGXFSZ, SIG_IGN);
  output = TextOutput{};
  output.name = name;
  output.finalPath = name;

  struct stat st;
  bool exists = false;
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
      output.fd = open(output.finalPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      return output.fd >= 0;
    }
    if (access(output.finalPath.c_str(), W_OK) != 0) return false;
  }

  std::string pattern = DirectoryOf(output.finalPath) + "/.ventrix-XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    // A directory we may not add to can still hold a file we may rewrite.
    if (!exists) return false;
    output.fd = open(output.finalPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return output.fd >= 0;
  }
  if (exists) {
    (void)!fchown(fd, st.st_uid, st.st_gid);
    fchmod(fd, st.st_mode & 07777);
  } else {
    fchmod(fd, NewFileMode());
  }
  output.fd = fd;
  output.tempPath = pattern;
  SetPendingTemp(output.tempPath);
  output.buffer.reserve(kBlockSize);
  return true;
}

void WriteTextOutput(TextOutput& output, std::string_view bytes) {
  if (output.buffer.size() + bytes.size() > kBlockSize) {
    FlushBuffer(output);
    if (bytes.size() >= kBlockSize) {
      WriteAll(output, bytes.data(), bytes.size());
      return;
    }
  }
  output.buffer.append(bytes);
}

void CloseTextOutput(TextOutput& output) {
  FlushBuffer(output);
  int fd = output.fd;
  output.fd = -1;
  if (close(fd) != 0) CannotWrite(output);
  if (!output.tempPath.empty()) {
    if (rename(output.tempPath.c_str(), output.finalPath.c_str()) != 0) CannotWrite(output);
    SetPendingTemp("");
  }
}
