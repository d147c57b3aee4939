/*
 * Gives the tests scratch directories, whole-file reads and writes, sorted listings and shell
 * runs. Each directory that MakeScratchDirectory creates is noted in one static list, whose
 * destructor deletes the trees at normal program exit. A directory that cannot be made comes back
 * as an empty string, and a shell that popen cannot start as status -1.
 */
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/scratch_testutil.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Scratch directories go when the test program ends; some hold 20 MB files.
struct ScratchDirectories {
  std::vector<std::string> paths;
  ~ScratchDirectories() {
    // FTW_DEPTH visits a folder after its contents, since remove takes only empty ones; FTW_PHYS
    // keeps links from being followed, so their targets outside the tree stay.
    for (const std::string& path : paths) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
};

ScratchDirectories scratch;

}  // namespace

std::string MakeScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ventrix-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) return "";
  scratch.paths.push_back(pattern);
  return pattern;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as missing.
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
  // readdir promises no order; sorting by bytes puts capitals first, as in OUT.STR before
  // demo.pas.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TreeFiles(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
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
