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

bool HaveCommand(const std::string& command) {
  return RunShell("command -v " + command + " >/dev/null").status == 0;
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// The text of a gzip file, or "" when it cannot be read.
std::string Gunzipped(const std::string& path) {
  ShellRun run = RunShell("gzip -dc '" + path + "'");
  return run.status == 0 ? run.output : "";
}

TEST(InstallTest, ScratchPrefixGetsTheProgramThatMakesTheWorkedExample) {
  const std::string prefix = MakeScratchDirectory();
  ShellRun install = RunShell(
      "'" VENTRIX_CMAKE "' --install '" VENTRIX_BUILD_DIR "' --strip --prefix '" + prefix + "'");
  ASSERT_EQ(install.status, 0) << install.output;
  EXPECT_TRUE(IsExecutable(prefix + "/bin/ventrix"));
  EXPECT_TRUE(IsExecutable(prefix + "/bin/ventrix-batch"));
  if (!HaveCommand("file")) SKIP_OR_FAIL_WITHOUT_TOOL("file is not installed");
  EXPECT_THAT(RunShell("file '" + prefix + "/bin/ventrix'").output, HasSubstr(", stripped"));
  EXPECT_THAT(RunShell("file '" + prefix + "/bin/ventrix-batch'").output, HasSubstr(", stripped"));
  EXPECT_EQ(Gunzipped(prefix + "/share/man/man1/ventrix.1.gz"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/doc/ventrix.1"));
  EXPECT_EQ(Gunzipped(prefix + "/share/man/man1/ventrix-batch.1.gz"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/doc/ventrix-batch.1"));
  EXPECT_EQ(ReadWholeFile(prefix + "/share/bash-completion/completions/ventrix-batch"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/doc/ventrix-batch.bash-completion"));
  EXPECT_EQ(Gunzipped(prefix + "/share/doc/ventrix/changelog.gz"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/doc/changelog"));
  EXPECT_EQ(ReadWholeFile(prefix + "/share/doc/ventrix/README.md"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/README.md"));
  EXPECT_EQ(ReadWholeFile(prefix + "/share/doc/ventrix/LICENSE"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/LICENSE"));

  // The installed program, keys through a pipe, in a session of its own.
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));
  ShellRun run = RunShell("cd '" + dir + "' && printf 'demo.pas\\rdemo\\r\\r\\r\\r' | setsid '" +
                          prefix + "/bin/ventrix' >/dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* name : {"DEMO.GRA", "DEMO.EXP", "DEMO.STR"})
    EXPECT_EQ(ReadWholeFile(dir + "/" + name),
              ReadWholeFile(std::string(VENTRIX_SOURCE_DIR "/examples/") + name))
        << name;
  // And the installed ventrix-batch, the same files under the source's name.
  run = RunShell("cd '" + dir + "' && '" + prefix + "/bin/ventrix-batch' demo.pas");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* name : {"GRA", "EXP", "STR"})
    EXPECT_EQ(ReadWholeFile(dir + "/DEMO.PAS." + name),
              ReadWholeFile(std::string(VENTRIX_SOURCE_DIR "/examples/DEMO.") + name))
        << name;
  // Its completion offers the options.
  if (!HaveCommand("bash")) SKIP_OR_FAIL_WITHOUT_TOOL("bash is not installed");
  run = RunShell("bash -c 'source \"" + prefix +
                 "/share/bash-completion/completions/ventrix-batch\" 2>/dev/null; "
                 "COMP_WORDS=(ventrix-batch --checks); COMP_CWORD=1; _ventrix_batch 2>/dev/null; "
                 "echo \"${COMPREPLY[*]}\"'");
  EXPECT_EQ(run.output, "--checks=\n");
}

// The README's recipe on a fresh clone: the run command, then the install
// line from the folder it made, with nothing built in between.
TEST(InstallTest, TheInstallLineWorksInAFreshCloneAfterTheRunCommand) {
  const std::string clone = MakeScratchDirectory();
  // What a clone holds: the files git tracks (and new ones not yet added),
  // as they stand now; no build folder.
  ShellRun copy = RunShell(
      "cd '" VENTRIX_SOURCE_DIR
      "' && "
      "if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then "
      "git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf -; "
      "else tar --exclude='./build*' -cf - .; fi | tar -xf - -C '" +
      clone + "'");
  ASSERT_EQ(copy.status, 0) << copy.output;
  ASSERT_FALSE(FileExists(clone + "/build"));
  ShellRun run = RunShell("cd '" + clone +
                          "' && printf 'examples/demo.pas\\rout\\r\\r\\r\\r' | "
                          "setsid -w bash scripts/run.sh 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(clone + "/OUT.GRA"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/DEMO.GRA"));

  const std::string prefix = MakeScratchDirectory();
  ShellRun install =
      RunShell("cd '" + clone + "' && '" VENTRIX_CMAKE "' --install build --strip --prefix '" +
               prefix + "' 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;
  EXPECT_TRUE(IsExecutable(prefix + "/bin/ventrix"));
  EXPECT_EQ(Gunzipped(prefix + "/share/man/man1/ventrix.1.gz"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/doc/ventrix.1"));
  EXPECT_EQ(Gunzipped(prefix + "/share/doc/ventrix/changelog.gz"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/doc/changelog"));
}

// The paths in a package or archive, as its lister prints them last on each
// line.
std::set<std::string> ListedPaths(const std::string& listing) {
  std::set<std::string> paths;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) paths.insert(line.substr(line.rfind(' ') + 1));
  return paths;
}

// Makes the packages of one cpack configuration in a fresh directory; returns
// the one file that matches the pattern.
std::string MakePackage(const std::string& config, const std::string& generator,
                        const std::string& pattern) {
  const std::string out = MakeScratchDirectory();
  ShellRun pack = RunShell("'" VENTRIX_CPACK "' " + generator +
                           " --config '" VENTRIX_BUILD_DIR "/" + config + "' -B '" + out + "'");
  EXPECT_EQ(pack.status, 0) << pack.output;
  ShellRun found = RunShell("ls '" + out + "'/" + pattern);
  EXPECT_EQ(found.status, 0) << found.output;
  return found.output.substr(0, found.output.find('\n'));
}

// The licence in the machine-readable form Debian reads: its text, each line
// indented by one space and an empty line as " .".
std::string CopyrightFile() {
  std::string text =
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
      "Upstream-Name: ventrix\n\nFiles: *\nCopyright: 2026 The Ventrix authors\n"
      "License: Expat\n";
  std::istringstream lines(ReadWholeFile(VENTRIX_SOURCE_DIR "/LICENSE"));
  for (std::string line; std::getline(lines, line);)
    text += line.empty() ? " .\n" : " " + line + "\n";
  return text;
}

TEST(InstallTest, DebianPackageHoldsTheProgramItsManualPageAndTheReadme) {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file", "lintian"})
    if (!HaveCommand(tool)) SKIP_OR_FAIL_WITHOUT_TOOL(std::string(tool) + " is not installed");
  const std::string package = MakePackage("CPackConfig.cmake", "-G DEB", "ventrix_*.deb");
  ASSERT_FALSE(package.empty());

  ShellRun contents = RunShell("dpkg-deb -c '" + package + "'");
  ASSERT_EQ(contents.status, 0) << contents.output;
  EXPECT_EQ(
      ListedPaths(contents.output),
      (std::set<std::string>{
          "./usr/", "./usr/bin/", "./usr/bin/ventrix", "./usr/bin/ventrix-batch", "./usr/share/",
          "./usr/share/bash-completion/", "./usr/share/bash-completion/completions/",
          "./usr/share/bash-completion/completions/ventrix-batch", "./usr/share/doc/",
          "./usr/share/doc/ventrix/", "./usr/share/doc/ventrix/README.md",
          "./usr/share/doc/ventrix/changelog.gz", "./usr/share/doc/ventrix/copyright",
          "./usr/share/man/", "./usr/share/man/man1/", "./usr/share/man/man1/ventrix-batch.1.gz",
          "./usr/share/man/man1/ventrix.1.gz"}))
      << contents.output;

  // The dependencies are those dpkg-shlibdeps found: the C library at least.
  ShellRun control = RunShell("dpkg-deb -f '" + package + "' Package Depends");
  EXPECT_THAT(control.output, HasSubstr("Package: ventrix"));
  EXPECT_THAT(control.output, testing::ContainsRegex("Depends: .*libc6 \\(>= [0-9.]+\\)"));

  const std::string unpacked = MakeScratchDirectory();
  ASSERT_EQ(RunShell("dpkg-deb -x '" + package + "' '" + unpacked + "'").status, 0);
  EXPECT_EQ(ReadWholeFile(unpacked + "/usr/share/doc/ventrix/copyright"), CopyrightFile());
  EXPECT_EQ(Gunzipped(unpacked + "/usr/share/man/man1/ventrix.1.gz"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/doc/ventrix.1"));
  EXPECT_THAT(RunShell("file '" + unpacked + "/usr/bin/ventrix'").output, HasSubstr(", stripped"));
  EXPECT_THAT(RunShell("file '" + unpacked + "/usr/bin/ventrix-batch'").output,
              HasSubstr(", stripped"));

  // Debian's own checker finds no error and nothing to warn about.
  ShellRun lintian = RunShell("lintian --fail-on error,warning '" + package + "'");
  EXPECT_EQ(lintian.status, 0) << lintian.output;
  EXPECT_THAT(lintian.output, testing::Not(testing::ContainsRegex("(^|\n)[EW]: ")))
      << lintian.output;
}

TEST(InstallTest, EveryArchiveShipsTheLicence) {
  if (!HaveCommand("tar")) SKIP_OR_FAIL_WITHOUT_TOOL("tar is not installed");
  const std::string archive = MakePackage("CPackConfig.cmake", "-G TGZ", "ventrix-*.tar.gz");
  ASSERT_FALSE(archive.empty());
  ShellRun listing = RunShell("tar tzf '" + archive + "'");
  const std::set<std::string> paths = ListedPaths(listing.output);
  for (const char* path :
       {"share/doc/ventrix/LICENSE", "share/doc/ventrix/copyright", "share/man/man1/ventrix.1.gz",
        "bin/ventrix", "bin/ventrix-batch", "share/man/man1/ventrix-batch.1.gz"})
    EXPECT_EQ(paths.count(std::string("ventrix-1.0.0-Linux/") + path), 1u) << path;

  const std::string source = MakePackage("CPackSourceConfig.cmake", "", "ventrix-*-Source.tar.gz");
  ASSERT_FALSE(source.empty());
  const std::string unpacked = MakeScratchDirectory();
  ASSERT_EQ(RunShell("tar xzf '" + source + "' -C '" + unpacked + "'").status, 0);
  EXPECT_EQ(ReadWholeFile(unpacked + "/ventrix-1.0.0-Source/LICENSE"),
            ReadWholeFile(VENTRIX_SOURCE_DIR "/LICENSE"));
  // The source archive is the sources, no build folder in it.
  EXPECT_TRUE(FileExists(unpacked + "/ventrix-1.0.0-Source/CMakeLists.txt"));
  EXPECT_FALSE(FileExists(unpacked + "/ventrix-1.0.0-Source/build-tests"));
  EXPECT_FALSE(FileExists(unpacked + "/ventrix-1.0.0-Source/build"));
}

TEST(ManualPageTest, GroffFindsNothingToWarnAbout) {
  if (!HaveCommand("groff")) SKIP_OR_FAIL_WITHOUT_TOOL("groff is not installed");
  for (const char* page : {"/doc/ventrix.1", "/doc/ventrix-batch.1"}) {
    ShellRun check = RunShell(std::string("groff -man -ww -z '") + VENTRIX_SOURCE_DIR + page + "'");
    EXPECT_EQ(check.status, 0) << page;
    EXPECT_EQ(check.output, "") << page;
  }
}

}  // namespace
