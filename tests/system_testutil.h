// What the shared unit tests need of the system they run on, in one form for
// POSIX and Windows: pipes to feed keys and to catch redirected output, a
// scratch folder, and a time limit for a test that could hang.
#pragma once

#include <string>

// A pipe of C-runtime descriptors (binary on Windows): fds[0] reads, fds[1]
// writes. False when the system has none to give.
bool OpenTestPipe(int fds[2]);

// The bytes waiting in the pipe's read end, without waiting for more.
std::string ReadWaitingBytes(int fd);

// Every byte up to the end of what the descriptor reads (a pipe's, once its
// write end is closed), waiting for them.
std::string ReadAllBytes(int fd);

// Writes every byte; false when a write failed.
bool WriteAllBytes(int fd, const std::string& bytes);

// Closes a C-runtime descriptor.
void CloseTestDescriptor(int fd);

// Redirected console output with each line ended by a line feed alone: on
// Windows the program's streams write CR LF for it, elsewhere they leave it.
std::string WithLineFeeds(std::string bytes);

// A fresh folder of its own under the tests' temporary folder; the test
// removes it (std::filesystem::remove_all).
std::string MakeScratchFolder(const std::string& prefix);

// Ends the test program with a message when it still runs after the given
// seconds (a decoder that waits where it must not); 0 lifts the limit.
void LimitTestTime(int seconds);
