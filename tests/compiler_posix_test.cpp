// The files a run writes must stay acceptable to the compiler. For each listed
// program or unit, which the Free Pascal compiler here accepts as it is: the
// real ventrix binary writes its three files, the stripped and the expanded
// file compile, and so does the stripped file of a second run that reads the
// graphics file back as its source.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner_testutil.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSourcePackage = "fpc-source-3.2.2";
constexpr int kVentrixSeconds = 120;
constexpr int kCompilerSeconds = 180;

struct Finished {
  int status = -1;  // exit status, 128 + signal, or -1 when it could not start
  bool timedOut = false;
  std::string output;  // standard output and standard error together
};

// Runs a program (its full path first) in `dir`, in a session of its own (so it never finds the
// terminal of whoever runs the tests, and a timeout can end it with all its
// children), with `input` on standard input.
Finished RunInSession(const std::vector<std::string>& args, const std::string& dir,
                      const std::string& input, int seconds) {
  Finished done;
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return done;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return done;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec: other threads of
    // the test may hold locks.
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    dup2(fromChild[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  if (pid < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return done;
  }
  // The keys are a few bytes and fit the pipe at once; a program that ends
  // before reading them all must not kill the test with SIGPIPE.
  size_t written = 0;
  while (written < input.size()) {
    ssize_t n = write(toChild[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(toChild[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buffer[16384];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      done.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    pollfd wait{fromChild[0], POLLIN, 0};
    int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = read(fromChild[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done.output.append(buffer, static_cast<size_t>(n));
  }
  close(fromChild[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return done;
}

// The program's full path on PATH, or empty.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

// The root of the installed source tree: the directory that dpkg lists for
// the package and that holds its rtl folder.
std::string PackageRoot() {
  std::string command = std::string("dpkg -L ") + kSourcePackage + " 2>/dev/null";
  FILE* list = popen(command.c_str(), "r");
  if (list == nullptr) return "";
  std::string root;
  char line[4096];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    size_t rtl = path.rfind("/rtl");
    if (root.empty() && rtl != std::string::npos && rtl + 4 == path.size())
      root = path.substr(0, rtl);
  }
  pclose(list);
  return root;
}

struct Fixture {
  std::string path;     // where the source is read from
  std::string display;  // as the list names it
};

// The list: "fpcsrc <path>" under the package root, "local <path>" under the
// test data; '#' starts a comment.
std::vector<Fixture> ReadFixtureList(const std::string& packageRoot,
                                     std::vector<std::string>& missing) {
  std::string dataDir = std::string(VENTRIX_SOURCE_DIR) + "/tests/testdata";
  std::ifstream list(dataDir + "/compiler_sources.txt");
  std::vector<Fixture> fixtures;
  std::string line;
  while (std::getline(list, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string kind, path;
    if (!(words >> kind >> path)) continue;
    if (kind == "local") {
      fixtures.push_back({dataDir + "/compiler/" + path, "local " + path});
    } else if (kind == "fpcsrc") {
      if (packageRoot.empty())
        missing.push_back(path);
      else
        fixtures.push_back({packageRoot + "/" + path, path});
    }
  }
  return fixtures;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// fpc's error lines, each followed by the line of the compiled file it names,
// so that a report shows what the run made of the program.
std::string CompilerComplaint(const Finished& run, const std::string& compiledFile) {
  if (run.timedOut) return "fpc did not finish in time";
  std::vector<std::string> fileLines;
  {
    std::istringstream text(ReadWhole(compiledFile));
    std::string l;
    while (std::getline(text, l)) fileLines.push_back(l);
  }
  std::string name = fs::path(compiledFile).filename().string();
  std::istringstream output(run.output);
  std::string l, complaint;
  int shown = 0;
  while (std::getline(output, l) && shown < 12) {
    if (l.find("Error") == std::string::npos && l.find("Fatal") == std::string::npos) continue;
    // The closing lines of every failed compile say nothing about the cause.
    if (l.find("Compilation aborted") != std::string::npos ||
        l.find("returned an error exitcode") != std::string::npos)
      continue;
    complaint += "\n    " + l;
    ++shown;
    // "name(line,column) Error: ..."
    if (l.compare(0, name.size() + 1, name + "(") == 0) {
      long number = std::strtol(l.c_str() + name.size() + 1, nullptr, 10);
      if (number >= 1 && number <= static_cast<long>(fileLines.size()))
        complaint += "\n      line " + std::to_string(number) + ": " +
                     fileLines[static_cast<size_t>(number - 1)];
    }
  }
  if (complaint.empty())
    complaint = "\n    (status " + std::to_string(run.status) + ") " + run.output;
  return complaint;
}

void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Compiles `file` alone under the name `name` in a fresh directory; empty when
// fpc accepts it, else fpc's complaint. Linking is left out: the question is
// whether the compiler takes the text.
std::string Compile(const std::string& compiler, const std::string& file, const std::string& name,
                    const std::string& dir) {
  fs::create_directories(dir);
  std::string target = dir + "/" + name;
  CopyFile(file, target);
  Finished run = RunInSession({compiler, "-Cn", "-FE.", name}, dir, "", kCompilerSeconds);
  if (run.status == 0 && !run.timedOut) return "";
  return CompilerComplaint(run, target);
}

std::string RunVentrix(const std::string& dir, const std::string& source,
                       const std::string& outputBase, std::vector<std::string> outputs) {
  Finished run =
      RunInSession({VENTRIX_BINARY}, dir, source + "\r" + outputBase + "\r\r\r\r", kVentrixSeconds);
  if (run.timedOut) return "ventrix on " + source + " did not finish in time";
  if (run.status != 0)
    return "ventrix on " + source + " ended with status " + std::to_string(run.status) + ": " +
           run.output.substr(0, 2000);
  for (const std::string& output : outputs)
    if (!fs::exists(dir + "/" + output)) return "ventrix on " + source + " wrote no " + output;
  return "";
}

// Every step for one fixture; the failures, each naming the file and step.
std::vector<std::string> ProveOne(const std::string& compiler, const Fixture& fixture,
                                  const std::string& dir) {
  std::vector<std::string> failures;
  std::string name = fs::path(fixture.path).filename().string();
  if (!fs::exists(fixture.path)) return {fixture.display + ": not found at " + fixture.path};
  std::string complaint = Compile(compiler, fixture.path, name, dir + "/as-is");
  if (!complaint.empty())
    return {fixture.display + ": fpc does not take the source itself here:" + complaint};

  std::string work = dir + "/run";
  fs::create_directories(work);
  CopyFile(fixture.path, work + "/" + name);
  std::string failure = RunVentrix(work, name, "first", {"FIRST.STR", "FIRST.EXP", "FIRST.GRA"});
  if (!failure.empty()) return {fixture.display + ": " + failure};
  complaint = Compile(compiler, work + "/FIRST.STR", name, dir + "/stripped");
  if (!complaint.empty())
    failures.push_back(fixture.display + ": the stripped file does not compile:" + complaint);
  complaint = Compile(compiler, work + "/FIRST.EXP", name, dir + "/expanded");
  if (!complaint.empty())
    failures.push_back(fixture.display + ": the expanded file does not compile:" + complaint);

  failure = RunVentrix(work, "FIRST.GRA", "second", {"SECOND.STR"});
  if (!failure.empty()) {
    failures.push_back(fixture.display + ": " + failure);
    return failures;
  }
  complaint = Compile(compiler, work + "/SECOND.STR", name, dir + "/read-back");
  if (!complaint.empty())
    failures.push_back(
        fixture.display +
        ": the stripped file of the graphics file read back does not compile:" + complaint);
  return failures;
}

TEST(Compiler, WrittenFilesOfRealProgramsStillCompile) {
  const std::string compiler = FindOnPath("fpc");
  if (compiler.empty())
    SKIP_OR_FAIL_WITHOUT_TOOL(
        "the Free Pascal compiler (fpc) is not installed; apt-get install "
        "fp-compiler fp-units-rtl fp-units-base fp-units-fcl");
  std::string root = PackageRoot();
  std::vector<std::string> missing;
  std::vector<Fixture> fixtures = ReadFixtureList(root, missing);
  ASSERT_FALSE(fixtures.empty()) << "no sources listed in tests/testdata/compiler_sources.txt";
  if (!missing.empty() && EveryToolNeeded())
    FAIL() << "package " << kSourcePackage << " is not installed: " << missing.size()
           << " listed sources missing";
  if (!missing.empty())
    std::printf("[ compiler ] package %s is not installed: %zu listed sources left out\n",
                kSourcePackage, missing.size());

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ventrix-compiler-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string scratch = pattern;

  auto started = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0};
  std::atomic<long> bytes{0};
  std::mutex lock;
  std::vector<std::string> failures;
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < fixtures.size(); i = next++) {
        std::error_code ignored;
        bytes += static_cast<long>(fs::file_size(fixtures[i].path, ignored));
        std::vector<std::string> found =
            ProveOne(compiler, fixtures[i], scratch + "/" + std::to_string(i));
        std::lock_guard<std::mutex> hold(lock);
        failures.insert(failures.end(), found.begin(), found.end());
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ compiler ] %zu sources, %ld bytes, %.1f s, %zu threads, %zu failures\n",
              fixtures.size(), bytes.load(), seconds, threads, failures.size());
  std::sort(failures.begin(), failures.end());
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  if (failures.empty()) {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  } else {
    std::printf("[ compiler ] files kept in %s\n", scratch.c_str());
  }
}

}  // namespace
