// The whole engine over every Pascal file of the Free Pascal source tree: real
// code in every style that nobody here wrote. Each file must keep all its
// characters in the three files, and its graphics file must read back.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "conversion/conversion.h"
#include "intake/balance_check.h"
#include "intake/balance_check_testutil.h"
#include "platform/cores.h"
#include "tests/pipeline_check.h"
#include "tests/program_runner_testutil.h"

namespace {

constexpr const char* kSourcePackage = "fpc-source-3.2.2";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every .pas and .pp file that the package installed, as dpkg lists them.
std::vector<std::string> PackagePascalFiles() {
  std::vector<std::string> files;
  std::string command = std::string("dpkg -L ") + kSourcePackage + " 2>/dev/null";
  FILE* list = popen(command.c_str(), "r");
  if (list == nullptr) return files;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, list)) > 0) {
    std::string path(line, static_cast<size_t>(length));
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (EndsWith(lower, ".pas") || EndsWith(lower, ".pp")) files.push_back(path);
  }
  std::free(line);
  pclose(list);
  std::sort(files.begin(), files.end());
  return files;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return true;
}

constexpr size_t kMostWorkers = 64;
constexpr size_t kMostReported = 200;

// What the workers share with the test process: the next file to take, the
// file each worker is on (so that a crash can be told by name) and the totals.
struct SharedFigures {
  std::atomic<long> next;
  std::atomic<long> current[kMostWorkers];
  std::atomic<long> files;
  std::atomic<long> bytes;
  std::atomic<long> failedFiles;
};

// One forked worker: takes files from the shared queue until none is left and
// writes each failure as a line into `report`. Each worker is a process of its
// own, so that a crash takes only its current file with it.
void RunWorker(const std::vector<std::string>& files, size_t slot, SharedFigures* shared,
               FILE* report) {
  for (;;) {
    long i = shared->next.fetch_add(1);
    if (i >= static_cast<long>(files.size())) break;
    shared->current[slot].store(i);
    const std::string& name = files[static_cast<size_t>(i)];
    std::string bytes;
    if (!ReadFile(name, bytes)) {
      std::fprintf(report, "%s: cannot be read\n", name.c_str());
      shared->failedFiles.fetch_add(1);
      continue;
    }
    std::vector<std::string> failures = CheckWholePipeline(bytes);
    for (const std::string& failure : failures)
      std::fprintf(report, "%s: %s\n", name.c_str(), failure.c_str());
    if (!failures.empty()) shared->failedFiles.fetch_add(1);
    shared->files.fetch_add(1);
    shared->bytes.fetch_add(static_cast<long>(bytes.size()));
  }
  shared->current[slot].store(-1);
}

std::string ReadBack(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

TEST(Corpus, EveryFileOfTheFreePascalTreeKeepsItsTextAndReadsBack) {
  std::vector<std::string> files = PackagePascalFiles();
  if (files.empty())
    SKIP_OR_FAIL_WITHOUT_TOOL("package " << kSourcePackage << " is not installed (apt-get install "
                                         << kSourcePackage << ")");
  // The largest files first, so that no worker is left with a big one at the end.
  std::vector<std::pair<uintmax_t, std::string>> sized;
  for (const std::string& file : files) {
    std::error_code ignored;
    sized.emplace_back(std::filesystem::file_size(file, ignored), file);
  }
  std::sort(sized.begin(), sized.end(), std::greater<>());
  for (size_t i = 0; i < files.size(); ++i) files[i] = sized[i].second;

  auto started = std::chrono::steady_clock::now();
  size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostWorkers);
  workers = std::min(workers, files.size());
  void* memory = mmap(nullptr, sizeof(SharedFigures), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* shared = new (memory) SharedFigures{};
  // Per worker slot: its failure lines (unbuffered, so that a crash loses
  // none) and the engine's console output (a full block stack, a fatal message).
  std::vector<FILE*> reports(workers);
  std::vector<FILE*> consoles(workers);
  std::vector<pid_t> pids(workers, -1);
  std::vector<std::string> problems;
  for (size_t w = 0; w < workers; ++w) {
    reports[w] = std::tmpfile();
    consoles[w] = std::tmpfile();
    ASSERT_NE(reports[w], nullptr);
    ASSERT_NE(consoles[w], nullptr);
    std::setvbuf(reports[w], nullptr, _IONBF, 0);
  }
  auto startWorker = [&](size_t slot) {
    shared->current[slot].store(-1);
    std::fflush(nullptr);
    std::cout.flush();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fileno(consoles[slot]), STDOUT_FILENO);
      RunWorker(files, slot, shared, reports[slot]);
      std::fflush(nullptr);
      _exit(0);
    }
    pids[slot] = pid;
    return pid > 0;
  };
  for (size_t w = 0; w < workers; ++w) ASSERT_TRUE(startWorker(w));

  // A worker that dies takes only its current file with it: the file is
  // reported and a new worker goes on with the queue.
  size_t running = workers;
  while (running > 0) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    size_t slot = std::find(pids.begin(), pids.end(), pid) - pids.begin();
    if (slot == workers) continue;
    --running;
    pids[slot] = -1;
    long at = shared->current[slot].load();
    bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && at < 0;
    if (clean) continue;
    std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "status " + std::to_string(WEXITSTATUS(status));
    std::string console = ReadBack(consoles[slot]);
    if (console.size() > 400) console = console.substr(console.size() - 400);
    problems.push_back((at >= 0 ? files[static_cast<size_t>(at)] : std::string("a worker")) +
                       ": the run ended with " + how +
                       " (a sanitizer report, if any, is on standard "
                       "error), last console output \"" +
                       Printable(console, 400) + "\"");
    shared->failedFiles.fetch_add(1);
    if (shared->next.load() < static_cast<long>(files.size())) {
      ASSERT_TRUE(startWorker(slot));
      ++running;
    }
  }
  for (size_t w = 0; w < workers; ++w) {
    std::istringstream lines(ReadBack(reports[w]));
    std::string line;
    while (std::getline(lines, line)) problems.push_back(line);
    std::fclose(reports[w]);
    std::fclose(consoles[w]);
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ corpus   ] %ld of %zu files, %ld bytes, %.1f s, %zu workers, %ld files failed\n",
              shared->files.load(), files.size(), shared->bytes.load(), seconds, workers,
              shared->failedFiles.load());
  munmap(memory, sizeof(SharedFigures));
  std::sort(problems.begin(), problems.end());
  for (size_t i = 0; i < problems.size() && i < kMostReported; ++i) ADD_FAILURE() << problems[i];
  if (problems.size() > kMostReported)
    ADD_FAILURE() << "... and " << problems.size() - kMostReported << " more";
}

// The balance checks over the same tree, each file read as Pascal. What they
// find there is known, so that a change of their rules shows at once: faults
// the compiler never sees, such as a parenthesis left open in a branch of
// conditional compilation, or a string literal never closed.
TEST(Corpus, TheBalanceChecksFindTheKnownFaultsOfTheFreePascalTree) {
  std::vector<std::string> files = PackagePascalFiles();
  if (files.empty()) SKIP_OR_FAIL_WITHOUT_TOOL("package " << kSourcePackage << " is not installed");
  size_t filesWithFindings = 0, linesWithFindings = 0;
  std::map<BalanceKind, size_t> byKind;
  std::vector<std::string> examples;
  for (const std::string& name : files) {
    std::string bytes;
    ASSERT_TRUE(ReadFile(name, bytes)) << name;
    const std::vector<BalanceFinding> findings =
        CheckSourceBalance(bytes, false, {true, true, true});
    if (!findings.empty()) ++filesWithFindings;
    for (size_t i = 0; i < findings.size(); ++i) {
      const BalanceFinding& finding = findings[i];
      if (i == 0 || findings[i - 1].line != finding.line) ++linesWithFindings;
      ++byKind[finding.kind];
      if (EndsWith(name, "/compiler/symtable.pas") || EndsWith(name, "/compiler/cpid.pas"))
        examples.push_back(name.substr(name.rfind('/') + 1) + ": " + BalanceMessage(finding));
    }
  }
  EXPECT_EQ(files.size(), 4894u);
  EXPECT_EQ(filesWithFindings, 19u);
  EXPECT_EQ(linesWithFindings, 24u);
  EXPECT_EQ(byKind[BalanceKind::kSingleCommas], 6u);
  EXPECT_EQ(byKind[BalanceKind::kDoubleCommas], 0u);
  EXPECT_EQ(byKind[BalanceKind::kParenthesis], 20u);
  // "init(Upper(n))));" closes one more than it opens; "'cp866'';;" leaves
  // a literal open.
  EXPECT_EQ(examples,
            (std::vector<std::string>{"cpid.pas: Error with single inverted commas on line 55",
                                      "symtable.pas: Error with parenthesis on line 4673"}));
}

// The conversion call over the same tree, on threads of one process, each
// with one workspace for all its files: its three files are byte for byte
// those of the engine's passes in memory, and its findings those of the checks
// alone. Every hundredth file goes through the interactive program too, whose
// files must be the call's, over the files of an earlier run.
TEST(Corpus, TheCallOnThreadsGivesTheFilesAndFindingsOfTheEngineAndOfTheProgram) {
  const std::vector<std::string> files = PackagePascalFiles();
  if (files.empty()) SKIP_OR_FAIL_WITHOUT_TOOL("package " << kSourcePackage << " is not installed");
  PrepareConversions();
  const std::string root = MakeScratchDirectory();
  std::atomic<size_t> next{0};
  std::mutex reporting;
  std::vector<std::string> problems;
  auto report = [&](const std::string& problem) {
    std::lock_guard lock(reporting);
    problems.push_back(problem);
  };
  auto work = [&](size_t worker) {
    const std::string dir = root + "/w" + std::to_string(worker);
    std::filesystem::create_directory(dir);
    ConversionWorkspace* workspace = NewConversionWorkspace();
    for (size_t i = next++; i < files.size(); i = next++) {
      const std::string& name = files[i];
      std::string bytes;
      if (!ReadFile(name, bytes)) {
        report(name + ": cannot be read");
        continue;
      }
      ConversionRequest request;
      request.sourceName = name;
      request.bytesGiven = i % 2 == 0;
      request.sourceBytes = bytes;
      request.graphicsName = dir + "/OUT.GRA";
      request.expandedName = dir + "/OUT.EXP";
      request.strippedName = dir + "/OUT.STR";
      request.checks = {true, true, true};
      // Now and then on every processor: large files take the threads then.
      request.processors = i % 3 == 0 ? UsableCores() : 1;
      const ConversionResult result = ConvertSource(request, workspace);
      if (!result.written) {
        report(name + ": " + Printable(result.message));
        continue;
      }
      PipelineRun run;
      RunPipeline(bytes, false, run);
      if (ReadWholeFile(request.graphicsName) != run.graphics) report(name + ": graphics file");
      if (ReadWholeFile(request.expandedName) != run.expanded) report(name + ": expanded file");
      if (ReadWholeFile(request.strippedName) != run.stripped) report(name + ": stripped file");
      // Their columns too: the reference finds them by reading each line again.
      if (CheckSourceBalance(bytes, false, {true, true, true}) != result.findings)
        report(name + ": findings");
      if (i % 100 == 0) {
        const std::string copies[] = {ReadWholeFile(request.graphicsName),
                                      ReadWholeFile(request.expandedName),
                                      ReadWholeFile(request.strippedName)};
        const ProgramRun program = RunVentrix(name + "\rout\r\r\r\r", dir);
        if (program.status != 0)
          report(name + ": the program ended with " + std::to_string(program.status));
        const std::string* outputs[] = {&request.graphicsName, &request.expandedName,
                                        &request.strippedName};
        for (int k = 0; k < 3; ++k)
          if (ReadWholeFile(*outputs[k]) != copies[k])
            report(name + ": the program's " + *outputs[k]);
      }
    }
    DeleteConversionWorkspace(workspace);
  };
  const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w) threads.emplace_back(work, w);
  for (std::thread& thread : threads) thread.join();
  std::filesystem::remove_all(root);
  std::sort(problems.begin(), problems.end());
  for (size_t i = 0; i < problems.size() && i < kMostReported; ++i) ADD_FAILURE() << problems[i];
  if (problems.size() > kMostReported)
    ADD_FAILURE() << "... and " << problems.size() - kMostReported << " more";
}

}  // namespace
