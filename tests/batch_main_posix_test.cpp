// ventrix-batch as scripts and editors meet it: its command line, its
// statuses, its findings, its files, byte for byte those of the interactive
// program, and its files old or new and whole when a signal ends it.
// GCC 12 warns of std::regex's own innards under the sanitizers
// (-Wmaybe-uninitialized inside std::function); nothing of this file's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "format/graphics_format_testutil.h"
#include "tests/program_runner_testutil.h"
#include "tests/scratch_testutil.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

struct BatchRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs ventrix-batch in dir with the arguments (shell words), standard output
// and error caught apart, outside dir.
BatchRun RunBatchIn(const std::string& dir, const std::string& arguments,
                    const std::string& before = "") {
  const std::string caught = MakeScratchDirectory();
  const ShellRun run = RunShell("{ cd '" + dir + "' && " + before + VENTRIX_BATCH_BINARY " " +
                                arguments + " >'" + caught + "/out' 2>'" + caught + "/err'; }");
  BatchRun result{run.status, ReadWholeFile(caught + "/out"), ReadWholeFile(caught + "/err")};
  fs::remove_all(caught);
  return result;
}

const char kUnbalanced[] = "PROGRAM A;\nBEGIN\n    x := (1;\n  s := 'open\nEND.\n";
const char kClean[] = "BEGIN\n  IF a > b THEN x := 1;\nEND.\n";

// src/a.pas with findings, src/sub/b.PP without, an earlier run's graphics
// file and a text file that are no sources.
std::string MakeTree() {
  const std::string dir = MakeScratchDirectory();
  fs::create_directories(dir + "/src/sub");
  WriteWholeFile(dir + "/src/a.pas", kUnbalanced);
  WriteWholeFile(dir + "/src/sub/b.PP", kClean);
  WriteWholeFile(dir + "/src/OLD.PAS.GRA", "   1: BEGIN\n");
  WriteWholeFile(dir + "/src/notes.txt", "(");
  return dir;
}

const std::vector<std::string> kTreeOnly = {"src/OLD.PAS.GRA", "src/a.pas", "src/notes.txt",
                                            "src/sub/b.PP"};

std::vector<std::string> With(std::vector<std::string> files,
                              const std::vector<std::string>& more) {
  files.insert(files.end(), more.begin(), more.end());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Outputs(const std::string& base) {
  return {base + ".EXP", base + ".GRA", base + ".STR"};
}

const char kAFindings[] =
    "src/a.pas(3,10) Warning: Error with parenthesis\n"
    "src/a.pas(4,8) Warning: Error with single inverted commas\n";

std::string ProjectVersion() {
  std::ifstream cmake(VENTRIX_SOURCE_DIR "/CMakeLists.txt");
  std::stringstream text;
  text << cmake.rdbuf();
  std::smatch match;
  const std::string all = text.str();
  return std::regex_search(all, match, std::regex(R"(project\(ventrix VERSION ([0-9.]+))"))
             ? match[1].str()
             : "";
}

struct CommandCase {
  const char* title;
  std::string arguments;
  int status;
  std::string out;  // exactly; "*" for anything
  std::string err;  // what standard error holds (a part of it)
  std::vector<std::string> files;
};

TEST(BatchProgramTest, TheCommandLineDoesWhatItSays) {
  const std::vector<std::string> both =
      With(With(kTreeOnly, Outputs("src/A.PAS")), Outputs("src/sub/B.PP"));
  const CommandCase cases[] = {
      {"help", "--help", 0, "*", "", kTreeOnly},
      {"version", "--version", 0, "ventrix-batch " + ProjectVersion() + "\n", "", kTreeOnly},
      {"unknown option", "--bogus src", 2, "",
       "ventrix-batch: unknown option '--bogus'\nUsage: ventrix-batch [OPTION]... PATH...\n",
       kTreeOnly},
      {"no path", "-q", 2, "", "ventrix-batch: no source or folder given\nUsage:", kTreeOnly},
      {"a folder", "src", 0, kAFindings, "", both},
      {"one job, quiet", "-j 1 -q src", 0, kAFindings, "", both},
      {"many jobs", "--jobs=8 src", 0, kAFindings, "", both},
      {"one file", "src/sub/b.PP", 0, "", "", With(kTreeOnly, Outputs("src/sub/B.PP"))},
      {"a missing file among good ones", "src/a.pas gone.pas src/sub/b.PP", 1, kAFindings,
       "gone.pas: Cannot open file\n", both},
      {"no checks", "--checks=none src", 0, "", "", both},
      {"one check", "--checks=single src", 0,
       "src/a.pas(4,8) Warning: Error with single inverted commas\n", "", both},
      {"two checks", "--checks=parentheses,double src/a.pas", 0,
       "src/a.pas(3,10) Warning: Error with parenthesis\n", "",
       With(kTreeOnly, Outputs("src/A.PAS"))},
      {"nested output folders", "-o out src", 0, kAFindings, "",
       With(With(kTreeOnly, Outputs("out/A.PAS")), Outputs("out/sub/B.PP"))},
      {"a file under an output folder", "--output=out/x src/sub/b.PP", 0, "", "",
       With(kTreeOnly, Outputs("out/x/B.PP"))},
      {"the same source twice, converted once", "src/a.pas src/sub/b.PP ./src//a.pas", 0,
       kAFindings, "", both},
      {"a folder and a source in it, converted once", "src src/sub/../a.pas", 0, kAFindings, "",
       both},
      {"an earlier graphics file named", "src/OLD.PAS.GRA", 0, "", "",
       With(kTreeOnly, Outputs("src/OLD.PAS.GRA"))},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string dir = MakeTree();
    const BatchRun run = RunBatchIn(dir, c.arguments);
    EXPECT_EQ(run.status, c.status);
    if (c.out != "*") {
      EXPECT_EQ(run.out, c.out);
    }
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_THAT(run.err, HasSubstr(c.err));
    }
    EXPECT_EQ(TreeFiles(dir), c.files);
    fs::remove_all(dir);
  }
}

// Sources are told apart by where their files land: the device and inode of
// the folder they go into, then the rest of the path, however the paths were
// spelt. Two that would land in one place are refused before anything is
// written; one reached twice is converted once.
TEST(BatchProgramTest, SourcesWhoseFilesLandInOnePlaceAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* title;
    std::string arguments;
    int status;
    std::string err;                 // a part of it; "" for none
    std::vector<std::string> files;  // written, besides the tree's own
  };
  const std::vector<std::string> tree = {"d", "d/A.PAS", "d/a.pas", "d/h.pas", "e"};
  const Case cases[] = {
      {"two spellings of one folder",
       "./d/a.pas d/A.PAS",
       2,
       "ventrix-batch: ./d/a.pas and d/A.PAS would write the same files (./d/A.PAS.GRA, "
       "./d/A.PAS.EXP, ./d/A.PAS.STR); nothing written\n",
       {}},
      {"through a link to the folder", "e/a.pas d/A.PAS", 2, "would write the same files", {}},
      {"under -o, through a link to it",
       "-o e d/a.pas -o d e/A.PAS",
       2,
       "would write the same files",
       {}},
      {"under -o, spelt two ways", "-o out/./x d/a.pas", 0, "", Outputs("out/x/A.PAS")},
      {"the same file through a linked folder: two names", "d/h.pas e/h.pas", 0, "",
       Outputs("d/H.PAS")},
      {"a hard link under another name is a source of its own", "d/a.pas d/h.pas", 0, "",
       With(Outputs("d/A.PAS"), Outputs("d/H.PAS"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string dir = MakeScratchDirectory();
    fs::create_directories(dir + "/d");
    WriteWholeFile(dir + "/d/a.pas", kClean);
    WriteWholeFile(dir + "/d/A.PAS", kUnbalanced);
    fs::create_hard_link(dir + "/d/a.pas", dir + "/d/h.pas");
    fs::create_directory_symlink("d", dir + "/e");
    const BatchRun run = RunBatchIn(dir, "-q " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_THAT(run.err, HasSubstr(c.err));
    }
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
      files.push_back(entry.path().lexically_relative(dir).string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = With(tree, c.files);
    if (!c.files.empty() && c.files[0].rfind("out/", 0) == 0)
      expected = With(expected, {"out", "out/x"});
    EXPECT_EQ(files, expected);
    fs::remove_all(dir);
  }
}

// Once the walk has passed a folder, it is swapped for a link to another
// folder (at the exact moment the first source is opened): its sources are
// read, and their files written, in the folder the walk opened. Where the run
// could not keep it open (few files allowed), it opens it again only while it
// is that folder: its sources fail, and nothing is read or written elsewhere.
TEST(BatchProgramTest, AFolderSwappedForALinkDuringTheRunMovesNothing) {
  struct Case {
    const char* title;
    std::string limit;
    int status;
  };
  const Case cases[] = {{"kept open", "", 0}, {"opened again", "ulimit -n 24 && ", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string dir = MakeScratchDirectory();
    std::string expected;
    for (int folder = 0; folder < 10; ++folder) {
      const std::string name = "tt/d00" + std::to_string(folder);
      fs::create_directories(dir + "/" + name);
      for (int i = 0; i < 20; ++i)
        WriteWholeFile(dir + "/" + name + "/s" + std::to_string(10 + i) + ".pas", kClean);
    }
    fs::create_directories(dir + "/elsewhere");
    for (int i = 0; i < 20; ++i)
      WriteWholeFile(dir + "/elsewhere/s" + std::to_string(10 + i) + ".pas", "x := (1;\n");
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string environment =
        std::string("LD_PRELOAD=") + VENTRIX_FOLDER_FLIP +
        " ASAN_OPTIONS=" + (inherited != nullptr ? inherited : "") + ":verify_asan_link_order=0 " +
        "VENTRIX_FLIP_AT_OPEN=.pas VENTRIX_FLIP_ASIDE=1 VENTRIX_FLIP_LINK=" + dir +
        "/tt/d009 VENTRIX_FLIP_TO=../elsewhere ";
    const BatchRun run = RunBatchIn(dir, "-q -j 2 tt", c.limit + environment);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Nothing read from elsewhere: no finding; nothing written there.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ListDirectory(dir + "/elsewhere").size(), 20u);
    EXPECT_TRUE(fs::is_symlink(dir + "/tt/d009"));
    const size_t real = ListDirectory(dir + "/tt/d009.real").size();
    if (c.status == 0) {
      EXPECT_EQ(real, 80u);
    } else {
      EXPECT_EQ(real, 20u);
      EXPECT_THAT(run.err, HasSubstr("tt/d009/s10.pas: Cannot open file\n"));
      EXPECT_EQ(ListDirectory(dir + "/tt/d000").size(), 80u);
    }
    fs::remove_all(dir);
  }
}

TEST(BatchProgramTest, HelpNamesEveryOptionAndTheRuleOfTheJobs) {
  const std::string dir = MakeScratchDirectory();
  const BatchRun run = RunBatchIn(dir, "--help");
  for (const char* option :
       {"-o, --output=DIR", "--checks=LIST", "--check", "--stdout=FILE", "--stdin-name=NAME",
        "--utf8", "-j, --jobs=N", "-q, --quiet", "--help", "--version", "by default 16"})
    EXPECT_THAT(run.out, HasSubstr(option));
  fs::remove_all(dir);
}

TEST(BatchProgramTest, FilesAreThoseOfTheInteractiveProgramForTheWholeName) {
  const std::string dir = MakeTree();
  ASSERT_EQ(RunBatchIn(dir, "src").status, 0);
  const std::string other = MakeTree();
  for (const char* source : {"src/a.pas", "src/sub/b.PP"}) {
    const ProgramRun run = RunVentrix(std::string(source) + "\r" + source + "\r\r\r\r", other);
    ASSERT_EQ(run.status, 0) << run.output;
  }
  EXPECT_EQ(TreeFiles(dir), TreeFiles(other));
  for (const std::string& file : TreeFiles(dir))
    EXPECT_EQ(ReadWholeFile(dir + "/" + file), ReadWholeFile(other + "/" + file)) << file;
  // A graphics file read back gives the same expanded and stripped files.
  ASSERT_EQ(RunBatchIn(dir, "src/A.PAS.GRA").status, 0);
  EXPECT_EQ(ReadWholeFile(dir + "/src/A.PAS.GRA.EXP"), ReadWholeFile(dir + "/src/A.PAS.EXP"));
  EXPECT_EQ(ReadWholeFile(dir + "/src/A.PAS.GRA.STR"), ReadWholeFile(dir + "/src/A.PAS.STR"));
  fs::remove_all(dir);
  fs::remove_all(other);
}

TEST(BatchProgramTest, OutputInTheOrderFoundWhateverThePartsTake) {
  // Many sources, large and small, so that later ones finish first.
  const std::string dir = MakeScratchDirectory();
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%02d.pas", i);
    std::string text = i % 7 == 0 ? std::string(2000000, ' ') + "x;\n" : "";
    text += "F(" + std::to_string(i) + ";\n";
    WriteWholeFile(dir + "/" + name, text);
    expected += "./" + std::string(name) + "(" + (i % 7 == 0 ? "2" : "1") + "," +
                (i % 7 == 0 ? "2" : "2") + ") Warning: Error with parenthesis\n";
  }
  for (const char* jobs : {"1", "3", "8"}) {
    const BatchRun run = RunBatchIn(dir, std::string("-j ") + jobs + " .");
    EXPECT_EQ(run.status, 0) << jobs;
    EXPECT_EQ(run.out, expected) << jobs;
  }
  fs::remove_all(dir);
}

// Each source is read once, so that a source that cannot be read twice is
// converted too: a FIFO, whose one writer is gone once its bytes are read
// (a second opening would wait for another for ever, till the time limit
// ends the run with status 124), and a pipe, whose bytes a second reading
// would not find. The columns count every byte of the physical line, as for
// a file: the blanks and form feed the reader left out, the tab it kept.
TEST(BatchProgramTest, AFifoOrAPipeIsReadOnceAndItsColumnsAreAFilesColumns) {
  const std::string text = "    x := (1;\n\f\t s := \"a\n";
  const auto findings = [](const std::string& path) {
    return path + "(1,10) Warning: Error with parenthesis\n" + path +
           "(2,9) Warning: Error with double inverted commas\n";
  };
  const std::string stripped = "x := (1;\n\t s := \"a\n";
  const std::string dir = MakeScratchDirectory();
  const std::string fifo = dir + "/f.pas";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The writer waits in its opening until the run opens the FIFO.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    _exit(fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  close(fd) == 0
              ? 0
              : 1);
  }
  const BatchRun fromFifo = RunBatchIn(dir, "-o o f.pas", "timeout 20 ");
  // A run that never opened the FIFO leaves the writer waiting in its
  // opening: a reader of our own lets it go (it may also just not have ended
  // yet), and the run's findings show whether the run read the text.
  const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int status = 0;
  waitpid(writer, &status, 0);
  if (release >= 0) close(release);
  EXPECT_EQ(fromFifo.status, 0) << fromFifo.err;
  EXPECT_EQ(fromFifo.out, findings("f.pas"));
  EXPECT_EQ(ReadWholeFile(dir + "/o/F.PAS.STR"), stripped);

  const BatchRun fromPipe = RunBatchIn(dir, "-o p /dev/stdin",
                                       "printf '    x := (1;\\n\\f\\t s := \"a\\n' | timeout 20 ");
  EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(fromPipe.out, findings("/dev/stdin"));
  EXPECT_EQ(ReadWholeFile(dir + "/p/STDIN.STR"), stripped);
  // The same bytes in a file.
  WriteWholeFile(dir + "/g.pas", text);
  EXPECT_EQ(RunBatchIn(dir, "-o o g.pas").out, findings("g.pas"));
  fs::remove_all(dir);
}

TEST(BatchProgramTest, AFullStandardOutputIsSaidAndEndsWithStatusOne) {
  const std::string dir = MakeTree();
  const ShellRun run =
      RunShell("{ cd '" + dir + "' && " VENTRIX_BATCH_BINARY " src 2>&1 >/dev/full; }");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "ventrix-batch: Cannot write standard output\n");
  // The files are written all the same.
  EXPECT_TRUE(FileExists(dir + "/src/sub/B.PP.STR"));
  const ShellRun help = RunShell("{ " VENTRIX_BATCH_BINARY " --help 2>&1 >/dev/full; }");
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.output, "ventrix-batch: Cannot write standard output\n");
  fs::remove_all(dir);
}

// The graphics file in UTF-8 is, for a source of ASCII text, the code page
// 437 file converted whole, and it reads back to the same files.
TEST(BatchProgramTest, Utf8GraphicsAreTheCodePageFileConvertedAndReadBack) {
  if (RunShell("iconv --version").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("iconv is missing");
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));
  ASSERT_EQ(RunBatchIn(dir, "demo.pas").status, 0);
  ASSERT_EQ(RunShell("cd '" + dir + "' && iconv -f CP437 -t UTF-8 DEMO.PAS.GRA > iconv.gra").status,
            0);
  const std::string cp437Expanded = ReadWholeFile(dir + "/DEMO.PAS.EXP");
  const std::string cp437Stripped = ReadWholeFile(dir + "/DEMO.PAS.STR");
  ASSERT_EQ(RunBatchIn(dir, "--utf8 demo.pas").status, 0);
  const std::string utf8 = ReadWholeFile(dir + "/DEMO.PAS.GRA");
  EXPECT_EQ(utf8, ReadWholeFile(dir + "/iconv.gra"));
  EXPECT_THAT(utf8, HasSubstr(GraphicsLine(36, 3, MarkerDoubleClose, "END;", 0, kUtf8Drawing)));
  EXPECT_EQ(ReadWholeFile(dir + "/DEMO.PAS.EXP"), cp437Expanded);
  EXPECT_EQ(ReadWholeFile(dir + "/DEMO.PAS.STR"), cp437Stripped);
  // Read back: the reader takes the UTF-8 bars and markers for graphics.
  ASSERT_EQ(RunBatchIn(dir, "DEMO.PAS.GRA").status, 0);
  EXPECT_EQ(ReadWholeFile(dir + "/DEMO.PAS.GRA.EXP"), cp437Expanded);
  EXPECT_EQ(ReadWholeFile(dir + "/DEMO.PAS.GRA.STR"), cp437Stripped);
  fs::remove_all(dir);
}

// The regular expression of the README's VS Code problem matcher, as the
// README gives it, reads the program's own findings.
TEST(BatchProgramTest, TheReadmesProblemMatcherReadsTheFindings) {
  const std::string readme = ReadWholeFile(VENTRIX_SOURCE_DIR "/README.md");
  const std::string key = "\"regexp\": \"";
  const size_t start = readme.find(key);
  ASSERT_NE(start, std::string::npos);
  const size_t end = readme.find("\",\n", start);
  ASSERT_NE(end, std::string::npos);
  // The JSON string's escapes: "\\" stands for one backslash.
  std::string pattern;
  const std::string json = readme.substr(start + key.size(), end - start - key.size());
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\\' && i + 1 < json.size()) ++i;
    pattern.push_back(json[i]);
  }
  const std::regex matcher(pattern, std::regex::ECMAScript);
  const std::string dir = MakeTree();
  const BatchRun run = RunBatchIn(dir, "src");
  std::istringstream lines(run.out);
  int matched = 0;
  for (std::string line; std::getline(lines, line); ++matched) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, matcher)) << line << " / " << pattern;
    ASSERT_EQ(match.size(), 6u);
    EXPECT_EQ(match[1].str(), "src/a.pas");
    EXPECT_EQ(match[4].str(), "Warning");
  }
  EXPECT_EQ(matched, 2);
  fs::remove_all(dir);
}

// A signal at an exact moment of a tree's run, the Nth file put in place: the
// run ends with its status, every output old or new and whole, nothing left
// hidden. One job, so that the files go in place in the order found, on
// whichever thread puts them there.
TEST(BatchProgramTest, ASignalDuringATreeLeavesEveryFileOldOrNewAndWhole) {
  if (RunShell("strace -V").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("strace is not installed");
  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string environment = std::string("-E ASAN_OPTIONS=") +
                                  (inherited != nullptr ? inherited : "") +
                                  ":detect_leaks=0:verify_asan_link_order=0 ";
  // The new files, from a run of its own.
  const std::string fresh = MakeTree();
  ASSERT_EQ(RunBatchIn(fresh, "-j 1 src").status, 0);
  const std::vector<std::string> outputs = With(Outputs("src/A.PAS"), Outputs("src/sub/B.PP"));
  const auto makeOld = [&](const std::string& dir) {
    for (const std::string& name : outputs) WriteWholeFile(dir + "/" + name, "old " + name);
  };
  // How often a file is put in place by a rename, on whichever thread.
  const std::string traced = MakeTree();
  makeOld(traced);
  const std::string log = traced + "/../trace.log";
  ASSERT_EQ(RunShell("cd '" + traced + "' && strace -f -qq -o '" + log + "' " + environment +
                     "-e trace=rename,renameat,renameat2 " VENTRIX_BATCH_BINARY " -j 1 src")
                .status,
            0);
  int calls = 0;
  std::istringstream lines(ReadWholeFile(log));
  for (std::string line; std::getline(lines, line);)
    if (line.find("rename") != std::string::npos && line.find(" = 0") != std::string::npos) ++calls;
  ASSERT_EQ(calls, 6) << ReadWholeFile(log);
  // The signal is sent to the process as the when-th rename is to be made,
  // and that rename waits for the end.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string preload = std::string("LD_PRELOAD=") + VENTRIX_FLUSH_MOMENT +
                              " ASAN_OPTIONS=" + (asan != nullptr ? asan : "") +
                              ":verify_asan_link_order=0 ";
  for (int when = 1; when <= calls; ++when) {
    for (int signalNumber : {15, 1}) {
      SCOPED_TRACE("signal " + std::to_string(signalNumber) + " at rename " + std::to_string(when));
      const std::string dir = MakeTree();
      makeOld(dir);
      const std::vector<std::string> before = TreeFiles(dir);
      // Read to its end: that waits for the guard, which removes what is left.
      const ShellRun run = RunShell(
          "(cd '" + dir + "' && " + preload + "VENTRIX_SIGNAL_AT_RENAME=" + std::to_string(when) +
          ":" + std::to_string(signalNumber) +
          " " VENTRIX_BATCH_BINARY " -j 1 -q src; echo \"status $?\") 2>&1 | cat");
      EXPECT_THAT(run.output, HasSubstr("status " + std::to_string(128 + signalNumber)));
      EXPECT_EQ(TreeFiles(dir), before);
      int fresh_ = 0;
      for (const std::string& name : outputs) {
        const std::string now = ReadWholeFile(dir + "/" + name);
        const bool isNew = now == ReadWholeFile(fresh + "/" + name);
        EXPECT_TRUE(isNew || now == "old " + name) << name << " is neither old nor new";
        fresh_ += isNew;
      }
      // The signal came as the when-th file took its place: in place or not
      // yet, and none after it.
      EXPECT_TRUE(fresh_ == when - 1 || fresh_ == when) << fresh_;
      fs::remove_all(dir);
    }
  }
  fs::remove_all(traced);
  fs::remove_all(fresh);
}

}  // namespace

namespace {

// The pages of --html: beside each source, or under -o with an index of them
// all; the three files and the findings as without it.
TEST(BatchProgramTest, HtmlAddsEachSourcesPageAndUnderAnOutputFolderTheirIndex) {
  const std::string plain = MakeTree();
  const BatchRun without = RunBatchIn(plain, "-q src");
  ASSERT_EQ(without.status, 0) << without.err;
  const std::string dir = MakeTree();
  const BatchRun with = RunBatchIn(dir, "-q --html src");
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(TreeFiles(dir), With(TreeFiles(plain), {"src/A.PAS.HTML", "src/sub/B.PP.HTML"}));
  for (const std::string& name : With(Outputs("src/A.PAS"), Outputs("src/sub/B.PP")))
    EXPECT_EQ(ReadWholeFile(dir + "/" + name), ReadWholeFile(plain + "/" + name)) << name;
  const std::string page = ReadWholeFile(dir + "/src/A.PAS.HTML");
  EXPECT_THAT(page, HasSubstr("<title>src/a.pas</title>"));
  EXPECT_THAT(page, HasSubstr("Source line 3, column 10</a>: Error with parenthesis"));

  // Under -o, with a source that is not there: the index lists each in the
  // order found, the failed one with its message, and links each page.
  const BatchRun listed = RunBatchIn(dir, "-q --html -o out src gone.pas");
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, "gone.pas: Cannot open file\n");
  const std::string index = ReadWholeFile(dir + "/out/index.html");
  const size_t a = index.find(
      "<a href=\"A.PAS.HTML\">src/a.pas</a><td data-v=5>5<td data-v=1>1<td "
      "data-v=2>2<td data-v=0>0");
  const size_t b = index.find("<a href=\"sub/B.PP.HTML\">src/sub/b.PP</a>");
  const size_t gone = index.find("<td>gone.pas<td colspan=4>Cannot open file");
  EXPECT_NE(a, std::string::npos) << index;
  EXPECT_NE(b, std::string::npos);
  EXPECT_NE(gone, std::string::npos);
  EXPECT_TRUE(a < b && b < gone);
  for (const char* linked : {"out/A.PAS.HTML", "out/sub/B.PP.HTML"})
    EXPECT_TRUE(FileExists(dir + "/" + linked)) << linked;

  // Run again over them: the index and the pages are replaced as every output
  // is, keeping their access, and no temporary is left.
  ASSERT_EQ(chmod((dir + "/out/index.html").c_str(), 0640), 0);
  ASSERT_EQ(chmod((dir + "/out/A.PAS.HTML").c_str(), 0600), 0);
  WriteWholeFile(dir + "/gone.pas", kClean);
  const std::vector<std::string> before = TreeFiles(dir);
  const BatchRun again = RunBatchIn(dir, "-q --html -o out src gone.pas");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(TreeFiles(dir), With(before, {"out/GONE.PAS.EXP", "out/GONE.PAS.GRA",
                                          "out/GONE.PAS.HTML", "out/GONE.PAS.STR"}));
  struct stat status;
  ASSERT_EQ(stat((dir + "/out/index.html").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  ASSERT_EQ(stat((dir + "/out/A.PAS.HTML").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_THAT(ReadWholeFile(dir + "/out/index.html"),
              HasSubstr("<a href=\"GONE.PAS.HTML\">gone.pas</a>"));
  fs::remove_all(plain);
  fs::remove_all(dir);
}

TEST(BatchProgramTest, APageThatCannotTakeItsNameFailsItsSourceAlone) {
  const std::string dir = MakeTree();
  // A folder stands where a.pas's page would go.
  fs::create_directory(dir + "/src/A.PAS.HTML");
  const BatchRun run = RunBatchIn(dir, "-q --html src");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, testing::MatchesRegex(
                           "src/a\\.pas: Cannot (access|write) file src/A\\.PAS\\.HTML\n"));
  EXPECT_TRUE(FileExists(dir + "/src/sub/B.PP.HTML"));
  EXPECT_TRUE(fs::is_empty(dir + "/src/A.PAS.HTML"));
  fs::remove_all(dir);
}

}  // namespace
