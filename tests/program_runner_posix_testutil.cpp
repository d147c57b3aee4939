/*
 * Runs the program under test in a child process wired to two pipes: the parent writes the keys,
 * gathers the output until it ends, then reaps the child for its status and peak memory. Session,
 * folder, limits, environment and processors are set between fork and exec, so they hold for the
 * child alone. The file helpers beside it make scratch directories, whose paths gather in one
 * static object that removes them at exit.
 */
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/program_runner_testutil.h"

ProgramRun RunVentrix(const std::string& keys, const std::string& dir,
                      const std::vector<std::string>& args, long fileSizeLimit,
                      const std::vector<std::string>& environment, int processors,
                      long memoryLimit) {
  signal(SIGPIPE, SIG_IGN);  // the program may end before it took every key
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (fileSizeLimit >= 0) {
      // An ignored signal stays ignored across exec, so a write past the limit fails with EFBIG
      // instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit),
                             static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (memoryLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(memoryLimit), static_cast<rlim_t>(memoryLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    // putenv keeps the pointer, not a copy; the strings live until execv has copied the
    // environment.
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    if (processors > 0) {
      cpu_set_t allowed, chosen;
      CPU_ZERO(&chosen);
      if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        // Takes the lowest processors already allowed: with 2, 3 and 5 allowed and processors 2,
        // it chooses 2 and 3.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu) {
          if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
          }
        }
        sched_setaffinity(0, sizeof chosen, &chosen);
      }
    }
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    close(toChild[0]);
    // Were the child to keep this write end, its own standard input would never come to an end.
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VENTRIX_BINARY));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VENTRIX_BINARY, argv.data());
    // _exit skips static destructors; a plain exit here would let the child remove the scratch
    // directories the parent still uses.
    _exit(127);
  }
  close(toChild[0]);
  // While the parent held this write end open, the read loop below would never see the end of the
  // output.
  close(fromChild[1]);
  // Keys and output both fit the pipe buffers of a form session; write first.
  const char* data = keys.data();
  size_t left = keys.size();
  while (left > 0) {
    ssize_t n = write(toChild[1], data, left);
    if (n < 0 && errno == EINTR) continue;
    // With SIGPIPE ignored, a program that ended early shows here as EPIPE; the keys left are
    // dropped and its output is still read.
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  close(toChild[1]);
  ProgramRun run;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fromChild[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(fromChild[0]);
  int status = 0;
  struct rusage usage = {};
  // wait4 gives the usage of this one child, where getrusage would mix in children reaped before.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.peakKilobytes = usage.ru_maxrss;
  // A program killed by signal 9 gives 128 + 9 = 137, as a shell reports it.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

namespace {

// A result other than 0 ends nftw's walk, so the first entry that cannot be removed stops the rest
// of that tree.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Scratch directories go when the test program ends; some hold 20 MB files.
struct ScratchDirectories {
  std::vector<std::string> paths;
  ~ScratchDirectories() {
    // FTW_DEPTH visits a folder after its contents, so remove finds it empty; FTW_PHYS removes a
    // link itself and does not walk into its target.
    for (const std::string& path : paths) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
};

ScratchDirectories scratch;

}  // namespace

std::string MakeScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ventrix-test-XXXXXX";
  // mkdtemp writes the chosen letters over the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) return "";
  scratch.paths.push_back(pattern);
  return pattern;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A missing file and an empty one both come back as "", which lets callers poll until a file has
  // contents.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting lets tests compare the whole list. A folder that cannot be
  // opened gives an empty one.
  std::sort(names.begin(), names.end());
  return names;
}

ShellRun RunShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

bool EveryToolNeeded() {
  const char* setting = std::getenv("VENTRIX_TESTS_NEED_EVERY_TOOL");
  return setting != nullptr && std::string(setting) == "1";
}
