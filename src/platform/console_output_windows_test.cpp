/*
 * Writes through redirected console output into a pipe and compares what comes out, carriage
 * returns included.
 */
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/console_output.h"

namespace {

// Redirected console text is the POSIX build's, with DOS line ends.
TEST(ConsoleOutputWindowsTest, RedirectedTextEndsItsLinesInCarriageReturnAndLineFeed) {
  int fds[2];
  // Binary mode keeps the C runtime from turning the pairs back into line feeds in _read, which
  // would hide what was written.
  ASSERT_EQ(_pipe(fds, 65536, _O_BINARY), 0);
  EXPECT_FALSE(IsConsoleStream(fds[1]));
  SetConsoleOutput(false, fds[1]);
  ConsoleWrite("\nCannot open file x.pas");
  ConsoleWrite("\n\tDEMO.PAS is\n\n");
  ResetConsoleOutput();
  _close(fds[1]);
  std::string got;
  char buffer[256];
  for (int n; (n = _read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  _close(fds[0]);
  EXPECT_EQ(got, "\r\nCannot open file x.pas\r\n\tDEMO.PAS is\r\n\r\n");
}

}  // namespace
