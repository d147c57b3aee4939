// The floor for a tree of sources: one process, one thread, that reads each
// source named on standard input (one a line) and writes its bytes to three
// files named as ventrix-batch names them (src/fat.pp: src/FAT.PP.GRA, .EXP,
// .STR). With "replace" each file is written under a new name and renamed over
// the old one. Not a test: bench/run-benchmark.sh builds and times it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  const bool replace = argc > 1 && std::strcmp(argv[1], "replace") == 0;
  std::vector<char> bytes;
  std::string path;
  while (std::getline(std::cin, path)) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    bytes.clear();
    char block[1 << 16];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;)
      bytes.insert(bytes.end(), block, block + n);
    close(fd);
    std::string base = path;
    for (size_t i = base.rfind('/') + 1; i < base.size(); ++i)
      if (base[i] >= 'a' && base[i] <= 'z') base[i] = static_cast<char>(base[i] - 'a' + 'A');
    for (const char* extension : {".GRA", ".EXP", ".STR"}) {
      const std::string name = base + extension;
      if (!replace) {
        if (!WriteAll(name, bytes)) return 1;
      } else if (!WriteAll(name + ".new", bytes) ||
                 rename((name + ".new").c_str(), name.c_str()) != 0) {
        return 1;
      }
    }
  }
  return 0;
}
