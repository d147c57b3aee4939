// The Windows program (ventrix.exe, cross-built) run under wine through pipes,
// against the POSIX build on the same keys and sources: the same files and
// console text, with CR LF line ends. The test command hands over the program
// in VENTRIX_WINDOWS_PROGRAM (and the wine prefix of the run in WINEPREFIX);
// without it these tests skip.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_runner_testutil.h"

namespace {

const char* WindowsProgram() { return std::getenv("VENTRIX_WINDOWS_PROGRAM"); }

#define NEED_WINDOWS_PROGRAM()                                                   \
  do {                                                                           \
    if (WindowsProgram() == nullptr)                                             \
      GTEST_SKIP() << "VENTRIX_WINDOWS_PROGRAM names no Windows program to run"; \
  } while (false)

// Text with each line feed as carriage return and line feed.
std::string Dos(const std::string& text) {
  std::string dos;
  for (char c : text) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  return dos;
}

std::string Quoted(const std::string& text) {
  std::string quoted(1, '\'');
  for (char c : text) {
    if (c == '\'')
      quoted.append("'\\''");
    else
      quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

// Runs ventrix.exe in dir with the keys on standard input (a file) and its
// output into a file, as `ventrix < keys.txt > out.txt` would.
// With processors above 0 it may run on that many only (its affinity mask).
ProgramRun RunWindowsVentrix(const std::string& keys, const std::string& dir,
                             const std::vector<std::string>& args = {}, int processors = 0) {
  const std::string keysFile = dir + "/../keys-" + std::to_string(std::hash<std::string>{}(dir));
  const std::string outFile = keysFile + ".out";
  WriteWholeFile(keysFile, keys);
  std::string command = "cd ";
  command += Quoted(dir);
  command += " && WINEDEBUG=-all ";
  if (processors > 0) {
    command += "taskset -c 0-";
    command += std::to_string(processors - 1);
    command += ' ';
  }
  command += "wine ";
  command += Quoted(WindowsProgram());
  for (const std::string& arg : args) {
    command += ' ';
    command += Quoted(arg);
  }
  command += " <";
  command += Quoted(keysFile);
  command += " >";
  command += Quoted(outFile);
  command += " 2>/dev/null";
  ShellRun shell = RunShell(command);
  ProgramRun run;
  run.status = shell.status;
  run.output = ReadWholeFile(outFile);
  std::remove(keysFile.c_str());
  std::remove(outFile.c_str());
  return run;
}

const char* const kOutputs[] = {"DEMO.GRA", "DEMO.EXP", "DEMO.STR"};

// ventrix-batch.exe over a small tree, against the POSIX ventrix-batch: the
// same files with CR LF line ends, the same findings and failures (CR LF), the
// same status.
TEST(WindowsProgramTest, TheBatchProgramGivesThePosixFilesAndFindings) {
  const char* program = std::getenv("VENTRIX_WINDOWS_BATCH_PROGRAM");
  if (program == nullptr)
    GTEST_SKIP() << "VENTRIX_WINDOWS_BATCH_PROGRAM names no Windows program to run";
  const std::string examples = std::string(VENTRIX_SOURCE_DIR) + "/examples/";
  const std::string windows = MakeScratchDirectory();
  const std::string posix = MakeScratchDirectory();
  for (const std::string& dir : {windows, posix}) {
    RunShell("mkdir -p '" + dir + "/src/sub'");
    WriteWholeFile(dir + "/src/demo.pas", ReadWholeFile(examples + "demo.pas"));
    WriteWholeFile(dir + "/src/sub/open.pp", "BEGIN\n    F(1;\n  s := 'x\nEND.\n");
  }
  const auto run = [](const std::string& dir, const std::string& command) {
    ShellRun shell = RunShell("{ cd " + Quoted(dir) + " && WINEDEBUG=-all " + command +
                              " src gone.pas >out.txt 2>err.txt; }");
    return shell.status;
  };
  const int windowsStatus = run(windows, "wine " + Quoted(program) + " -j 2");
  const int posixStatus = run(posix, VENTRIX_BATCH_BINARY " -j 2");
  EXPECT_EQ(windowsStatus, 1);
  EXPECT_EQ(posixStatus, 1);
  EXPECT_EQ(ReadWholeFile(windows + "/out.txt"), Dos(ReadWholeFile(posix + "/out.txt")));
  EXPECT_EQ(ReadWholeFile(posix + "/out.txt"),
            "src/sub/open.pp(2,6) Warning: Error with parenthesis\n"
            "src/sub/open.pp(3,8) Warning: Error with single inverted commas\n");
  // wine's own notes (a fresh prefix made) are no part of the program's.
  std::string windowsErrors;
  std::istringstream lines(ReadWholeFile(windows + "/err.txt"));
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("wine: ")) windowsErrors += line + "\n";
  EXPECT_EQ(windowsErrors, Dos(ReadWholeFile(posix + "/err.txt")));
  for (const char* name : {"src/DEMO.PAS.GRA", "src/DEMO.PAS.EXP", "src/DEMO.PAS.STR",
                           "src/sub/OPEN.PP.GRA", "src/sub/OPEN.PP.EXP", "src/sub/OPEN.PP.STR"})
    EXPECT_EQ(ReadWholeFile(windows + "/" + name), Dos(ReadWholeFile(posix + "/" + name))) << name;
  EXPECT_EQ(ListDirectory(windows + "/src"), ListDirectory(posix + "/src"));
}

// ventrix-batch.exe's --stdout writes its file's very bytes, each line feed
// as CR LF as its files have it, through a pipe and into a file, from a file
// named or from standard input through a pipe; --check writes nothing and
// ends 1 on a finding.
TEST(WindowsProgramTest, TheBatchProgramsStandardOutputIsTheFileItWrites) {
  const char* program = std::getenv("VENTRIX_WINDOWS_BATCH_PROGRAM");
  if (program == nullptr)
    GTEST_SKIP() << "VENTRIX_WINDOWS_BATCH_PROGRAM names no Windows program to run";
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/s.pas",
                 ReadWholeFile(std::string(VENTRIX_SOURCE_DIR) + "/examples/demo.pas") +
                     "BEGIN\n    F(1;\n  s := 'x\nEND.\n");
  const std::string wine = "WINEDEBUG=-all wine " + Quoted(program);
  const auto run = [&](const std::string& words) {
    return RunShell("{ cd " + Quoted(dir) + " && " + words + " 2>/dev/null; }");
  };
  ASSERT_EQ(run(wine + " -o files s.pas > /dev/null").status, 0);
  ASSERT_EQ(run(VENTRIX_BATCH_BINARY " -o posix s.pas > /dev/null").status, 0);
  const std::vector<std::string> before = ListDirectory(dir);
  for (const char* file : {"gra", "exp", "str"}) {
    SCOPED_TRACE(file);
    std::string upper = file;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string written = ReadWholeFile(dir + "/files/S.PAS." + upper);
    EXPECT_TRUE(written == Dos(ReadWholeFile(dir + "/posix/S.PAS." + upper)));
    for (const std::string& words : {wine + " --stdout=" + file + " s.pas | cat",
                                     "cat s.pas | " + wine + " --stdout=" + file +
                                         " - > out.txt && cat out.txt && rm out.txt"}) {
      const ShellRun streamed = run(words);
      EXPECT_EQ(streamed.status, 0) << words;
      EXPECT_TRUE(streamed.output == written)
          << words << ": " << streamed.output.size() << " bytes against " << written.size();
    }
  }
  const ShellRun checked = run(wine + " --check s.pas");
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.output, Dos("s.pas(40,6) Warning: Error with parenthesis\n"
                                "s.pas(41,8) Warning: Error with single inverted commas\n"));
  EXPECT_EQ(ListDirectory(dir), before);
}

TEST(WindowsProgramTest, TheWorkedExampleGivesItsThreeFilesWithDosLineEnds) {
  NEED_WINDOWS_PROGRAM();
  const std::string examples = std::string(VENTRIX_SOURCE_DIR) + "/examples/";
  // Enter as CR, as LF and as CR LF.
  for (const char* keys :
       {"demo.pas\rDEMO\r\r\r\r", "demo.pas\nDEMO\n\n\n\n", "demo.pas\r\nDEMO\r\n\r\n\r\n\r\n"}) {
    const std::string windows = MakeScratchDirectory();
    const std::string posix = MakeScratchDirectory();
    for (const std::string& dir : {windows, posix})
      WriteWholeFile(dir + "/demo.pas", ReadWholeFile(examples + "demo.pas"));
    const ProgramRun run = RunWindowsVentrix(keys, windows);
    const ProgramRun expected = RunVentrix(keys, posix);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Dos(expected.output));
    for (const char* name : kOutputs)
      EXPECT_EQ(ReadWholeFile(windows + "/" + name), Dos(ReadWholeFile(examples + name))) << name;
    EXPECT_EQ(ListDirectory(windows),
              (std::vector<std::string>{"DEMO.EXP", "DEMO.GRA", "DEMO.STR", "demo.pas"}));
  }
}

// On one processor the run takes no helper thread: the same files and text.
TEST(WindowsProgramTest, OnOneProcessorTheRunGivesTheSameFiles) {
  NEED_WINDOWS_PROGRAM();
  std::string text;
  // A source of many blocks, so that every hand-over between threads is met.
  for (int i = 0; i < 400; ++i)
    text += "PROCEDURE P;\nBEGIN\n  IF a THEN\n    b := 1\n  ELSE\n    c := 2;\nEND;\n";
  const std::string one = MakeScratchDirectory();
  const std::string all = MakeScratchDirectory();
  for (const std::string& dir : {one, all}) WriteWholeFile(dir + "/src.pas", text);
  const char keys[] = "src.pas\rOUT\r\r\r\r";
  const ProgramRun single = RunWindowsVentrix(keys, one, {}, 1);
  const ProgramRun threaded = RunWindowsVentrix(keys, all);
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.output, threaded.output);
  for (const char* name : {"OUT.GRA", "OUT.EXP", "OUT.STR"})
    EXPECT_EQ(ReadWholeFile(one + "/" + name), ReadWholeFile(all + "/" + name)) << name;
}

// One file to ship: nothing but Windows' own libraries is loaded.
TEST(WindowsProgramTest, TheProgramNeedsNoLibraryBesideIt) {
  NEED_WINDOWS_PROGRAM();
  const ShellRun dump = RunShell(std::string("x86_64-w64-mingw32-objdump -p ") +
                                 Quoted(WindowsProgram()) + " | grep 'DLL Name'");
  ASSERT_EQ(dump.status, 0) << dump.output;
  for (const char* system : {"KERNEL32.dll", "msvcrt.dll"})
    EXPECT_NE(dump.output.find(system), std::string::npos) << dump.output;
  for (const char* shipped : {"libstdc++", "libgcc", "libwinpthread"})
    EXPECT_EQ(dump.output.find(shipped), std::string::npos) << dump.output;
}

// Killed outright while it writes its files (at the moment bytes are first
// seen in a temporary), the run leaves the old files whole and no temporary: the
// system deletes them with their handles.
TEST(WindowsProgramTest, ARunKilledWhileWritingLeavesTheOldFilesAndNoTemporary) {
  NEED_WINDOWS_PROGRAM();
  const std::string dir = MakeScratchDirectory();
  std::string block;
  for (int i = 0; i < 1000; ++i)
    block += "PROCEDURE P;\nBEGIN\n  IF a THEN\n    b := 1\n  ELSE\n    c := 2;\nEND;\n";
  std::string source;
  for (int i = 0; i < 1000; ++i) source += block;  // 66 MB: seconds of writing under wine
  WriteWholeFile(dir + "/big.pas", source);
  for (const char* name : {"OUT.GRA", "OUT.EXP", "OUT.STR"})
    WriteWholeFile(dir + "/" + name, "old\r\n");
  WriteWholeFile(dir + "/../keys-killed", "big.pas\rOUT\r\r\r\r");
  const std::vector<std::string> before = ListDirectory(dir);

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int keys = open("../keys-killed", O_RDONLY);
    const int sink = open("/dev/null", O_WRONLY);
    dup2(keys, STDIN_FILENO);
    dup2(sink, STDOUT_FILENO);
    dup2(sink, STDERR_FILENO);
    setenv("WINEDEBUG", "-all", 1);
    execlp("wine", "wine", WindowsProgram(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    // Once bytes are in a temporary, its writing has begun.
    for (const std::string& name : ListDirectory(dir))
      seen |= name.starts_with(".ventrix-") && !ReadWholeFile(dir + "/" + name).empty();
    if (!seen) usleep(2000);
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(seen) << "the run ended before its temporaries were seen";
  // The handles go with the process a moment later, in the wine server.
  std::vector<std::string> after;
  for (int tries = 0; tries < 500; ++tries) {
    after = ListDirectory(dir);
    if (after == before) break;
    usleep(10000);
  }
  EXPECT_EQ(after, before);
  for (const char* name : {"OUT.GRA", "OUT.EXP", "OUT.STR"})
    EXPECT_EQ(ReadWholeFile(dir + "/" + name), "old\r\n") << name;
}

TEST(WindowsProgramTest, FatalConditionsGiveThePosixMessagesAndStatus) {
  NEED_WINDOWS_PROGRAM();
  struct Case {
    const char* title;
    std::vector<std::string> args;
    const char* keys;
    std::string message;  // what standard output ends with
    std::vector<std::string> present;
  } cases[] = {
      {"an argument",
       {"x"},
       "demo.pas\rout\r\r\r\r",
       "\r\n\t\tProgram ventrix.exe does not accept arguments",
       {"demo.pas", "sub"}},
      {"a missing source",
       {},
       "nosuch.pas\rout\r\r\r\r",
       "\r\nCannot open file nosuch.pas",
       {"demo.pas", "sub"}},
      {"a directory as source",
       {},
       "sub\rout\r\r\r\r",
       "\r\nCannot open file sub",
       {"demo.pas", "sub"}},
      {"the console's device name",
       {},
       "demo.pas\rcon\r\r\r\r",
       "\r\nCannot access file CON.GRA",
       {"demo.pas", "sub"}},
      {"the null device's name",
       {},
       "demo.pas\rnul\r\r\r\r",
       "\r\nCannot access file NUL.GRA",
       {"demo.pas", "sub"}},
      {"a printer port's name",
       {},
       "demo.pas\rlpt1\r\r\r\r",
       "\r\nCannot access file LPT1.GRA",
       {"demo.pas", "sub"}},
      {"a character Windows forbids",
       {},
       "demo.pas\ra|b\r\r\r\r",
       "\r\nCannot access file A|B.GRA",
       {"demo.pas", "sub"}},
      {"a missing directory",
       {},
       "demo.pas\rnodir\\out\r\r\r\r",
       "\r\nCannot access file nodir\\OUT.GRA",
       {"demo.pas", "sub"}},
  };
  for (const Case& c : cases) {
    const std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/demo.pas", "PROGRAM Demo;\nBEGIN\nEND.\n");
    RunShell("mkdir " + Quoted(dir + "/sub"));
    const ProgramRun run = RunWindowsVentrix(c.keys, dir, c.args);
    EXPECT_EQ(run.status, 1) << c.title;
    EXPECT_TRUE(run.output.ends_with(c.message)) << c.title << ": " << run.output;
    EXPECT_EQ(ListDirectory(dir), c.present) << c.title;
  }
}

TEST(WindowsProgramTest, BackslashPathsReachOtherFolders) {
  NEED_WINDOWS_PROGRAM();
  const std::string dir = MakeScratchDirectory();
  RunShell("mkdir " + Quoted(dir + "/src") + " " + Quoted(dir + "/out"));
  WriteWholeFile(dir + "/src/demo.pas", "PROGRAM Demo;\nBEGIN\n  IF a > b THEN x := 1;\nEND.\n");
  const ProgramRun run = RunWindowsVentrix("src\\demo.pas\rout\\res\r\r\r\r", dir);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ListDirectory(dir + "/out"),
            (std::vector<std::string>{"RES.EXP", "RES.GRA", "RES.STR"}));
  // The summary names the source by its bare name.
  EXPECT_NE(run.output.find("\tDEMO.PAS is the original untouched file."), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadWholeFile(dir + "/out/RES.STR"),
            "PROGRAM Demo;\r\nBEGIN\r\nIF a > b THEN \r\nx := 1;\r\nEND.\r\n");
}

// The folder of the output name stays as typed whichever separator ends it:
// only the name after the last '\\', '/' or drive colon is upper-cased.
TEST(WindowsProgramTest, TheOutputFolderStaysAsTypedWithEitherSeparator) {
  NEED_WINDOWS_PROGRAM();
  const std::string dir = MakeScratchDirectory();
  RunShell("mkdir " + Quoted(dir + "/SubDir"));
  WriteWholeFile(dir + "/demo.pas", "PROGRAM Demo;\nBEGIN\nEND.\n");
  for (const char* typed : {"SubDir\\wdemo", "SubDir/wdemo2"}) {
    const std::string name = std::string(typed).substr(7);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const ProgramRun run = RunWindowsVentrix(std::string("demo.pas\r") + typed + "\r\r\r\r", dir);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string shown = std::string(typed).substr(0, 7) + upper;
    EXPECT_NE(run.output.find("\t" + shown + ".GRA is the file to debug/alter."), std::string::npos)
        << typed << ": " << run.output;
    EXPECT_EQ(ReadWholeFile(dir + "/SubDir/" + upper + ".STR"),
              "PROGRAM Demo;\r\nBEGIN\r\nEND.\r\n")
        << typed;
  }
  EXPECT_EQ(ListDirectory(dir + "/SubDir"),
            (std::vector<std::string>{"WDEMO.EXP", "WDEMO.GRA", "WDEMO.STR", "WDEMO2.EXP",
                                      "WDEMO2.GRA", "WDEMO2.STR"}));
}

// Files of the Free Pascal tree, every so many of them, through both builds
// with every switch on: the same files and findings, line for line.
std::vector<std::string> CorpusSample() {
  std::vector<std::string> files;
  FILE* list = popen("dpkg -L fpc-source-3.2.2 2>/dev/null | grep -E '\\.(pas|pp)$' | sort", "r");
  if (list == nullptr) return files;
  char line[4096];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    std::string path = line;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    files.push_back(path);
  }
  pclose(list);
  std::vector<std::string> sample;
  for (size_t i = 0; i < files.size(); i += std::max<size_t>(files.size() / 24, 1))
    sample.push_back(files[i]);
  return sample;
}

class WindowsCorpusTest : public testing::TestWithParam<int> {};

TEST_P(WindowsCorpusTest, FilesAndFindingsAreThePosixBuildsLineForLine) {
  NEED_WINDOWS_PROGRAM();
  static const std::vector<std::string> sample = CorpusSample();
  if (sample.empty()) SKIP_OR_FAIL_WITHOUT_TOOL("the Free Pascal sources are not installed");
  const size_t index = static_cast<size_t>(GetParam());
  if (index >= sample.size()) GTEST_SKIP() << "the sample is smaller";
  const std::string source = ReadWholeFile(sample[index]);
  const std::string windows = MakeScratchDirectory();
  const std::string posix = MakeScratchDirectory();
  for (const std::string& dir : {windows, posix}) WriteWholeFile(dir + "/src.pas", source);
  const char keys[] = "src.pas\rOUT\r\r\r\r";
  const ProgramRun run = RunWindowsVentrix(keys, windows);
  const ProgramRun expected = RunVentrix(keys, posix);
  EXPECT_EQ(run.status, expected.status) << sample[index];
  EXPECT_EQ(run.output, Dos(expected.output)) << sample[index];
  for (const char* name : {"OUT.GRA", "OUT.EXP", "OUT.STR"})
    EXPECT_EQ(ReadWholeFile(windows + "/" + name), Dos(ReadWholeFile(posix + "/" + name)))
        << sample[index] << " " << name;
}

INSTANTIATE_TEST_SUITE_P(Sample, WindowsCorpusTest, testing::Range(0, 24));

}  // namespace
