// The run command (scripts/run.sh with scripts/setup.sh) on a machine that
// lacks build tools: its own words and apt's go to standard error, so that a
// piped run's standard output holds only the program's. A copy of the two
// scripts runs in a scratch tree with a PATH of stand-ins: apt-get and cmake
// that talk on standard output as the real ones do, and no make or c++, so
// that the script installs them and then builds.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/program_runner_testutil.h"

namespace {

using testing::HasSubstr;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void WriteScript(const std::string& path, const std::string& text) {
  WriteWholeFile(path, text);
  chmod(path.c_str(), 0755);
}

TEST(RunCommandTest, PipedRunGetsOnlyTheProgramsOutputOnStandardOutput) {
  const std::string tree = MakeScratchDirectory();
  ASSERT_EQ(RunShell("mkdir -p " + Quoted(tree) + "/scripts " + Quoted(tree) + "/src " +
                     Quoted(tree) + "/doc " + Quoted(tree) + "/bin")
                .status,
            0);
  for (const char* name : {"scripts/run.sh", "scripts/setup.sh"})
    WriteWholeFile(tree + "/" + name, ReadWholeFile(std::string(VENTRIX_SOURCE_DIR "/") + name));
  for (const char* name :
       {"CMakeLists.txt", "doc/ventrix.1", "doc/ventrix-batch.1", "doc/changelog"})
    WriteWholeFile(tree + "/" + name, "");
  // The few commands the scripts use, and stand-ins that write on standard
  // output as apt-get and cmake do.
  const std::string bin = tree + "/bin";
  ShellRun links =
      RunShell("for c in dirname find mkdir id cat nproc cp chmod; do ln -s \"$(command -v $c)\" " +
               Quoted(bin) + "/$c || exit 1; done");
  ASSERT_EQ(links.status, 0) << links.output;
  WriteScript(bin + "/apt-get", "#!/bin/sh\necho \"apt-get $*: Reading package lists...\"\n");
  WriteScript(bin + "/sudo", "#!/bin/sh\nexec \"$@\"\n");
  WriteScript(bin + "/cmake",
              "#!/bin/sh\n"
              "echo \"cmake $*\"\n"
              "[ \"$1\" = --build ] || exit 0\n"
              "mkdir -p \"$2/doc\" || exit 1\n"
              ": > \"$2/doc/ventrix.1.gz\"; : > \"$2/doc/ventrix-batch.1.gz\"; "
              ": > \"$2/doc/changelog.gz\"\n"
              "printf '#!/bin/sh\\necho \"the program: $*\"\\n' > \"$2/ventrix\"\n"
              "cp \"$2/ventrix\" \"$2/ventrix-batch\"\n"
              "chmod +x \"$2/ventrix\" \"$2/ventrix-batch\"\n");
  const std::string errors = tree + "/stderr.txt";
  ShellRun run =
      RunShell("{ PATH=" + Quoted(bin) + " /bin/bash " + Quoted(tree + "/scripts/run.sh") +
               " one two 2>" + Quoted(errors) + "; }");
  EXPECT_EQ(run.status, 0) << run.output << ReadWholeFile(errors);
  EXPECT_EQ(run.output, "the program: one two\n") << ReadWholeFile(errors);
  const std::string said = ReadWholeFile(errors);
  EXPECT_THAT(said, HasSubstr("Ventrix: installing what building the program needs: make g++"));
  EXPECT_THAT(said, HasSubstr("apt-get update -q: Reading package lists..."));
  EXPECT_THAT(said, HasSubstr("apt-get install -y -q --no-install-recommends make g++: Reading"));
  EXPECT_THAT(said, HasSubstr("Ventrix: building the program in " + tree + "/build ..."));
}

}  // namespace
