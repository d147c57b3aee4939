// What the POSIX tests do around the code they test: scratch directories
// removed when the test program ends, whole files read and written, folder
// listings, the shell, and whether a missing tool fails or skips a test.
#pragma once

#include <string>
#include <vector>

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
// Every file under dir (no folder), its path relative to dir, sorted.
std::vector<std::string> TreeFiles(const std::string& dir);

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
