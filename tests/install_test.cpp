// Ventrix installed as a user installs it: `cmake --install` into a prefix of
// its own, and the Debian package that `cpack -G DEB` makes; and its manual
// page as groff reads it.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/program_runner_testutil.h"

namespace {

using testing::HasSubstr;

// The shell's own command -v does the lookup, so nothing is started. The name goes in unquoted and
// has to be a plain word.
bool HaveCommand(const std::string& command) {
  return RunShell("command -v " + command + " >/dev/null").status == 0;
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a program passes. A directory fails even with its x bit set,
  // and only the owner's bit counts.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

TEST(InstallTest, ScratchPrefixGetsTheProgramThatMakesTheWorkedExample) {
  const std::string prefix = MakeScratchDirectory();
  // The VENTRIX_ macros must be string literals, since they are joined to their neighbours before
  // the first plus.
  ShellRun install =
      RunShell("'" VENTRIX_CMAKE "' --install '" VENTRIX_BUILD_DIR "' --prefix '" + prefix + "'");
  ASSERT_EQ(install.status, 0) << install.output;
  EXPECT_TRUE(IsExecutable(prefix + "/bin/ventrix"));
  EXPECT_EQ(ReadWholeFile(prefix + "/share/man/man1/ventrix.1"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/doc/ventrix.1"));
  EXPECT_EQ(ReadWholeFile(prefix + "/share/doc/ventrix/README.md"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/README.md"));

  // The installed program, keys through a pipe, in a session of its own.
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));
  // The doubled backslashes leave \r for printf to turn into Enter: two names, then three switches
  // left empty. setsid takes away the controlling terminal, and the pipeline's status is that of
  // the program, its last command.
  ShellRun run = RunShell("cd '" + dir + "' && printf 'demo.pas\\rdemo\\r\\r\\r\\r' | setsid '" +
                          prefix + "/bin/ventrix' >/dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* name : {"DEMO.GRA", "DEMO.EXP", "DEMO.STR"})
    EXPECT_EQ(ReadWholeFile(dir + "/" + name),
              ReadWholeFile(std::string(VENTRIX_SOURCE_DIR "/examples/") + name))
        << name;
}

TEST(InstallTest, DebianPackageHoldsTheProgramItsManualPageAndTheReadme) {
  // file is not called below: CPack's DEB generator uses it to pick out the binaries it hands to
  // dpkg-shlibdeps.
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file"})
    if (!HaveCommand(tool)) SKIP_OR_FAIL_WITHOUT_TOOL(std::string(tool) + " is not installed");
  // A fresh directory, so that the pattern below can match only the package made by this run.
  const std::string out = MakeScratchDirectory();
  ShellRun pack = RunShell("'" VENTRIX_CPACK "' -G DEB --config '" VENTRIX_BUILD_DIR
                           "/CPackConfig.cmake' -B '" +
                           out + "'");
  ASSERT_EQ(pack.status, 0) << pack.output;
  ShellRun found = RunShell("ls '" + out + "'/ventrix_*.deb");
  ASSERT_EQ(found.status, 0) << found.output;
  // ls prints one path a line, and the first is taken without its line feed, which would otherwise
  // break the quoted commands below.
  const std::string package = found.output.substr(0, found.output.find('\n'));

  ShellRun contents = RunShell("dpkg-deb -c '" + package + "'");
  ASSERT_EQ(contents.status, 0) << contents.output;
  std::set<std::string> paths;
  std::istringstream lines(contents.output);
  // The path is what follows the last blank of a line, so no packaged path may contain one.
  // Directories keep their closing slash.
  for (std::string line; std::getline(lines, line);) paths.insert(line.substr(line.rfind(' ') + 1));
  // Whole sets are compared: a file too many fails as surely as a missing one.
  EXPECT_EQ(paths,
            (std::set<std::string>{"./usr/", "./usr/bin/", "./usr/bin/ventrix", "./usr/share/",
                                   "./usr/share/doc/", "./usr/share/doc/ventrix/",
                                   "./usr/share/doc/ventrix/README.md", "./usr/share/man/",
                                   "./usr/share/man/man1/", "./usr/share/man/man1/ventrix.1"}))
      << contents.output;

  // The dependencies are those dpkg-shlibdeps found: the C library at least.
  ShellRun control = RunShell("dpkg-deb -f '" + package + "' Package Depends");
  EXPECT_THAT(control.output, HasSubstr("Package: ventrix"));
  EXPECT_THAT(control.output, testing::ContainsRegex("Depends: .*libc6 \\(>= [0-9.]+\\)"));
}

TEST(ManualPageTest, GroffFindsNothingToWarnAbout) {
  if (!HaveCommand("groff")) SKIP_OR_FAIL_WITHOUT_TOOL("groff is not installed");
  // -z drops the formatted page and -ww turns on every warning, so output can only be complaints.
  // Warnings alone need not change the status, hence both checks.
  ShellRun check = RunShell("groff -man -ww -z '" VENTRIX_SOURCE_DIR "/doc/ventrix.1'");
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.output, "");
}

}  // namespace
