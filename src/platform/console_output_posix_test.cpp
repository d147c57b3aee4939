/*
 * Sends text through a pipe with WriteConsoleStream, checking that the bytes arrive with their
 * line feeds unchanged and that a closed read end gives false.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/console_output.h"
#include "tests/system_testutil.h"

namespace {

TEST(ConsoleOutputTest, StreamWritesTheBytesWholeAndTellsAFailedWrite) {
  int fds[2];
  ASSERT_TRUE(OpenTestPipe(fds));
  const std::string lines = "a.pas(1,2) Warning: x\nb\n";
  EXPECT_TRUE(WriteConsoleStream(fds[1], lines.data(), lines.size()));
  EXPECT_EQ(ReadWaitingBytes(fds[0]), "a.pas(1,2) Warning: x\nb\n");
  // The reader gone: the write fails, and says so.
  signal(SIGPIPE, SIG_IGN);
  close(fds[0]);
  // With SIGPIPE ignored, write returns an error here instead of the signal ending the test
  // process.
  EXPECT_FALSE(WriteConsoleStream(fds[1], "lost\n", 5));
  close(fds[1]);
}

}  // namespace
