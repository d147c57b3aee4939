// The floors for a tree of sources, each a process that reads the sources
// named on standard input (one a line) and writes each one's bytes to three
// files named as ventrix-batch names them (src/fat.pp: src/FAT.PP.GRA, .EXP,
// .STR):
//   tree_reference               one thread, three new files a source;
//   tree_reference threads N     the same on N threads, the sources dealt out
//                                in turn as ventrix-batch's jobs take them;
//   tree_reference replace       over the files of a run before: every new
//                                file written aside under a name of its own,
//                                all of them made durable with one syncfs,
//                                then each renamed over its old file.
// Not a test: bench/run-benchmark.sh builds and times it.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool WriteAll(const std::string& name, const std::vector<char>& bytes) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == bytes.size();
}

bool ReadAll(const std::string& path, std::vector<char>& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char block[1 << 16];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;)
    bytes.insert(bytes.end(), block, block + n);
  close(fd);
  return true;
}

// The three names of a source, without their extensions: its own name upper-cased.
std::string BaseOf(const std::string& path) {
  std::string base = path;
  for (size_t i = base.rfind('/') + 1; i < base.size(); ++i)
    if (base[i] >= 'a' && base[i] <= 'z') base[i] = static_cast<char>(base[i] - 'a' + 'A');
  return base;
}

constexpr const char* kExtensions[] = {".GRA", ".EXP", ".STR"};

// Three new files for each source from `next` on, taken in turn.
bool WriteFresh(const std::vector<std::string>& paths, std::atomic<size_t>& next) {
  std::vector<char> bytes;
  for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
    if (!ReadAll(paths[i], bytes)) return false;
    const std::string base = BaseOf(paths[i]);
    for (const char* extension : kExtensions)
      if (!WriteAll(base + extension, bytes)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool replace = argc > 1 && std::strcmp(argv[1], "replace") == 0;
  const int threads = argc > 2 && std::strcmp(argv[1], "threads") == 0 ? std::atoi(argv[2]) : 1;
  std::vector<std::string> paths;
  for (std::string path; std::getline(std::cin, path);) paths.push_back(path);
  if (!replace) {
    std::atomic<size_t> next{0};
    std::atomic<bool> good{true};
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t)
      others.emplace_back([&] {
        if (!WriteFresh(paths, next)) good = false;
      });
    if (!WriteFresh(paths, next)) good = false;
    for (std::thread& other : others) other.join();
    return good ? 0 : 1;
  }
  std::vector<char> bytes;
  for (const std::string& path : paths) {
    if (!ReadAll(path, bytes)) return 1;
    const std::string base = BaseOf(path);
    for (const char* extension : kExtensions)
      if (!WriteAll(base + extension + ".new", bytes)) return 1;
  }
  if (!paths.empty()) {
    const int fd = open(paths[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0) return 1;
    close(fd);
  }
  for (const std::string& path : paths) {
    const std::string base = BaseOf(path);
    for (const char* extension : kExtensions) {
      const std::string name = base + extension;
      if (rename((name + ".new").c_str(), name.c_str()) != 0) return 1;
    }
  }
  return 0;
}
