// Runs the real ventrix binary the way a script would: keys through a pipe on
// standard input, in a new session so that it never finds the terminal of the
// person running the tests.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int status = -1;         // exit status, or 128 + signal
  std::string output;      // everything written to standard output
  long peakKilobytes = 0;  // its peak resident memory
};

// Runs ventrix in directory `dir` with the keys on standard input and the
// given arguments; a fileSizeLimit of 0 or more caps every file it writes (as a
// full disk would), with SIGXFSZ ignored; environment adds NAME=value settings;
// processors above 0 lets it run on that many processors only; a memoryLimit
// of 0 or more caps its address space at that many bytes.
ProgramRun RunVentrix(const std::string& keys, const std::string& dir,
                      const std::vector<std::string>& args = {}, long fileSizeLimit = -1,
                      const std::vector<std::string>& environment = {}, int processors = 0,
                      long memoryLimit = -1);

// Whether a limit on the address space works in this build: the sanitizers
// reserve terabytes of it at the start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

// Whether the sanitizers' runtime runs in the programs: it needs open files
// of its own, so that a run under a very low limit of them shows the runtime's
// troubles rather than the program's.
constexpr bool kSanitizersRun = !kAddressSpaceCanBeLimited;

// A fresh empty directory under the test temporary directory.
std::string MakeScratchDirectory();

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Names in a directory, sorted.
std::vector<std::string> ListDirectory(const std::string& dir);

struct ShellRun {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output and standard error together
};

// Runs the command with sh and gathers what it prints.
ShellRun RunShell(const std::string& command);

// A test whose tool is missing skips, unless the test command has installed
// every tool (VENTRIX_TESTS_NEED_EVERY_TOOL=1): then it fails, so that a tool
// that went missing cannot pass unseen.
bool EveryToolNeeded();
#define SKIP_OR_FAIL_WITHOUT_TOOL(why)    \
  do {                                    \
    if (EveryToolNeeded()) FAIL() << why; \
    GTEST_SKIP() << why;                  \
  } while (false)
