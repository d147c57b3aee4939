/*
 * Sends bytes through a pipe to check that WriteStandardStream delivers them unchanged and reports
 * a failed write.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/standard_streams.h"
#include "tests/system_testutil.h"

namespace {

TEST(StandardStreamsTest, WritesTheBytesWholeAndTellsAFailedWrite) {
  int fds[2];
  ASSERT_TRUE(OpenTestPipe(fds));
  EXPECT_TRUE(WriteStandardStream(fds[1], "a.pas(1,2) Warning: x\nb\n"));
  EXPECT_EQ(ReadWaitingBytes(fds[0]), "a.pas(1,2) Warning: x\nb\n");
  // The reader gone: the write fails, and says so.
  signal(SIGPIPE, SIG_IGN);
  close(fds[0]);
  // With SIGPIPE ignored, write returns an error here instead of ending the test process.
  EXPECT_FALSE(WriteStandardStream(fds[1], "lost\n"));
  close(fds[1]);
}

}  // namespace
