// ventrix-batch in CI and in editors: --check, which reads every source and
// writes nothing; standard input and output ("-" and --stdout), byte for byte
// the files a conversion of the same bytes writes, through pipes and FIFOs;
// the command lines those refuse; a source named that has no folder of its
// own to write beside; and the findings of a line in an editor's order.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_runner_testutil.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

#define BATCH VENTRIX_BATCH_BINARY

struct BatchRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the shell words in dir, with their standard output and error caught
// apart, outside dir.
BatchRun RunIn(const std::string& dir, const std::string& words) {
  const std::string caught = MakeScratchDirectory();
  const ShellRun run = RunShell("{ { cd '" + dir + "' && " + words + "; } >'" + caught +
                                "/out' 2>'" + caught + "/err'; }");
  BatchRun result{run.status, ReadWholeFile(caught + "/out"), ReadWholeFile(caught + "/err")};
  fs::remove_all(caught);
  return result;
}

// Everything under dir: each entry's path, and a file's bytes ("/" for a
// folder, "|" for a FIFO), hidden names too.
std::map<std::string, std::string> Listing(const std::string& dir) {
  std::map<std::string, std::string> listing;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_symlink())
      listing[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      listing[name] = "/";
    else if (entry.is_fifo())
      listing[name] = "|";
    else
      listing[name] = ReadWholeFile(entry.path().string());
  }
  return listing;
}

const char kUnbalanced[] = "PROGRAM A;\nBEGIN\n    x := (1;\n  s := 'open\nEND.\n";
const char kClean[] = "BEGIN\n  IF a > b THEN x := 1;\nEND.\n";
const char kAFindings[] =
    "src/a.pas(3,10) Warning: Error with parenthesis\n"
    "src/a.pas(4,8) Warning: Error with single inverted commas\n";

// Blocks opened one inside the other, each on a line of its own.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "BEGIN\n";
  for (int i = 0; i < depth; ++i) text += "END;\n";
  return text;
}

// src/a.pas with findings, src/sub/b.PP and src/sub/B.pp without (both would
// write src/sub/B.PP.*), an earlier run's graphics file, a text file, and
// blocks nested too deep for the stack.
std::string MakeTree() {
  const std::string dir = MakeScratchDirectory();
  fs::create_directories(dir + "/src/sub");
  WriteWholeFile(dir + "/src/a.pas", kUnbalanced);
  WriteWholeFile(dir + "/src/sub/b.PP", kClean);
  WriteWholeFile(dir + "/src/sub/B.pp", kClean);
  WriteWholeFile(dir + "/src/OLD.PAS.GRA", "   1: BEGIN\n");
  WriteWholeFile(dir + "/src/notes.txt", "(");
  WriteWholeFile(dir + "/deep51.pas", Nested(51));
  WriteWholeFile(dir + "/deep55.pas", Nested(55));
  return dir;
}

// strace in front of the program: every call that could make, change or
// remove a name, in the program and the processes it starts.
std::string Traced(const std::string& log) {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  return "strace -f -qq -o '" + log +
         "' -E ASAN_OPTIONS=" + (inherited != nullptr ? inherited : "") +
         ":detect_leaks=0:verify_asan_link_order=0 "
         "-e trace=open,openat,openat2,creat,mkdir,mkdirat,mknod,mknodat,rename,renameat,"
         "renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,rmdir,truncate,ftruncate ";
}

// The calls of the log that wrote or changed a name, one a line.
std::string Writes(const std::string& log) {
  std::string writes;
  std::istringstream lines(ReadWholeFile(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("+++") != std::string::npos || line.find("---") != std::string::npos) continue;
    const bool opens =
        line.find(" open") != std::string::npos || line.find(" creat(") != std::string::npos;
    const bool writing =
        line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
        line.find("O_CREAT") != std::string::npos || line.find("O_TMPFILE") != std::string::npos;
    if (!opens || writing) writes += line + "\n";
  }
  return writes;
}

// --check reads each source as a conversion does, prints the same findings
// and failures, writes nothing at all (no output, no temporary, no folder of
// -o: no call that makes a name is made), and ends 1 when a source has a
// finding of the checks asked for. "private stack full" is printed, counted
// as a conversion counts it (the layout passes too), and is no finding.
TEST(BatchStreamsTest, TheCheckReadsEverySourceAndWritesNothing) {
  if (RunShell("strace -V").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("strace is not installed");
  struct Case {
    const char* title;
    std::string arguments;
    int status;
    std::string out;
    std::string err;  // a part of it; "" for none
  };
  const Case cases[] = {
      {"a tree with findings", "src", 1, kAFindings, ""},
      {"one job", "-j 1 src", 1, kAFindings, ""},
      {"a tree without", "src/sub", 0, "", ""},
      {"no checks", "--checks=none src", 0, "", ""},
      {"a check that finds nothing", "--checks=double src", 0, "", ""},
      {"a check that finds", "--checks=single src/a.pas", 1,
       "src/a.pas(4,8) Warning: Error with single inverted commas\n", ""},
      {"no folder for -o", "-o out/deeper src", 1, kAFindings, ""},
      {"a source that fails", "src/sub gone.pas", 1, "", "gone.pas: Cannot open file\n"},
      {"two sources whose files would clash", "src/sub/b.PP src/sub/B.pp", 0, "", ""},
      {"a graphics file read back", "src/OLD.PAS.GRA", 0, "", ""},
      {"blocks too deep are no finding", "deep51.pas", 0,
       "deep51.pas(1,1) Warning: private stack full (2 times)\n", ""},
      {"each pass counts", "--checks=none deep55.pas", 0,
       "deep55.pas(1,1) Warning: private stack full (10 times)\n", ""},
      {"standard input", "- < src/a.pas", 1,
       "-(3,10) Warning: Error with parenthesis\n"
       "-(4,8) Warning: Error with single inverted commas\n",
       ""},
      {"standard input named", "--stdin-name=src/x.pas - < src/a.pas", 1,
       "src/x.pas(3,10) Warning: Error with parenthesis\n"
       "src/x.pas(4,8) Warning: Error with single inverted commas\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string dir = MakeTree();
    const std::map<std::string, std::string> before = Listing(dir);
    const std::string log = dir + "/../check-" + std::to_string(&c - cases) + ".log";
    const BatchRun run = RunIn(dir, Traced(log) + BATCH " --check " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_THAT(run.err, HasSubstr(c.err));
    }
    EXPECT_EQ(Listing(dir), before);
    EXPECT_EQ(Writes(log), "");
    fs::remove_all(dir);
  }
  // The same findings and stack lines as a conversion of the same sources.
  const std::string dir = MakeTree();
  const BatchRun converted = RunIn(dir, BATCH " src/a.pas deep51.pas deep55.pas");
  const BatchRun checked = RunIn(dir, BATCH " --check src/a.pas deep51.pas deep55.pas");
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, converted.out);
  fs::remove_all(dir);
}

// Text with what the reader takes care of: blanks before the text, a tab
// kept, CR LF line ends, a form feed, a lone CR, an IF line cut, findings.
const char kSource[] =
    "PROGRAM p;\r\n"
    "BEGIN\r\n"
    "  IF a > b THEN x := (1;\r\n"
    "\f  \ts := \"a\r\n"
    "  CASE k OF\r\n"
    "    1: y := 'open\r"
    "    22: z := 2;\r\n"
    "  END;\r\n"
    "END.\r\n";

// "-" and --stdout give the one file a conversion of the same bytes writes
// (here of a file named s.pas), through pipes, FIFOs and files either way, and
// write no file. No check runs without --checks; with it the findings go to
// standard error, as a conversion prints them on standard output.
TEST(BatchStreamsTest, StandardInputAndOutputGiveTheFileAConversionWrites) {
  const std::string reference = MakeScratchDirectory();
  WriteWholeFile(reference + "/s.pas", kSource);
  const BatchRun converted = RunIn(reference, BATCH " s.pas");
  ASSERT_EQ(converted.status, 0) << converted.err;
  ASSERT_THAT(converted.out, HasSubstr("s.pas(3,22) Warning: Error with parenthesis\n"));
  const BatchRun convertedUtf8 = RunIn(reference, BATCH " -o utf8 --utf8 s.pas");
  ASSERT_EQ(convertedUtf8.status, 0) << convertedUtf8.err;
  // The graphics file read back, and its bytes read as a plain source.
  WriteWholeFile(reference + "/t.pas", ReadWholeFile(reference + "/S.PAS.GRA"));
  ASSERT_EQ(RunIn(reference, BATCH " -o back S.PAS.GRA t.pas").status, 0);

  struct Way {
    const char* title;
    std::string words;  // FILE is the --stdout value, OPTIONS more options
    bool standardInput;
  };
  const Way ways[] = {
      {"a file named, into a pipe", BATCH " --stdout=FILE OPTIONS s.pas | cat", false},
      {"a file named, into a file", BATCH " --stdout=FILE OPTIONS s.pas", false},
      {"standard input from a pipe", "cat s.pas | " BATCH " --stdout=FILE OPTIONS -", true},
      {"standard input from a file", BATCH " --stdout=FILE OPTIONS - < s.pas", true},
      {"standard input from a FIFO",
       "{ cat s.pas > in.fifo & } && timeout 20 " BATCH " --stdout=FILE OPTIONS - < in.fifo", true},
      {"into a FIFO",
       "{ cat out.fifo & } && timeout 20 " BATCH " --stdout=FILE OPTIONS - < s.pas > out.fifo; "
       "wait",
       true},
  };
  struct Output {
    const char* file;
    std::string options;
    std::string expected;  // the file a conversion wrote
  };
  const Output outputs[] = {
      {"gra", "", ReadWholeFile(reference + "/S.PAS.GRA")},
      {"exp", "", ReadWholeFile(reference + "/S.PAS.EXP")},
      {"str", "", ReadWholeFile(reference + "/S.PAS.STR")},
      {"gra", "--utf8", ReadWholeFile(reference + "/utf8/S.PAS.GRA")},
      {"exp", "-q -j 1", ReadWholeFile(reference + "/S.PAS.EXP")},
  };
  const auto replaced = [](std::string words, const std::string& file, const std::string& options) {
    words.replace(words.find("FILE"), 4, file);
    words.replace(words.find("OPTIONS"), 7, options);
    return words;
  };
  for (const Way& way : ways) {
    for (const Output& output : outputs) {
      SCOPED_TRACE(std::string(way.title) + ", " + output.file + " " + output.options);
      const std::string dir = MakeScratchDirectory();
      WriteWholeFile(dir + "/s.pas", kSource);
      ASSERT_EQ(mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
      ASSERT_EQ(mkfifo((dir + "/out.fifo").c_str(), 0600), 0);
      const std::map<std::string, std::string> before = Listing(dir);
      const BatchRun run = RunIn(dir, replaced(way.words, output.file, output.options));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(run.out == output.expected)
          << "not the file's bytes: " << run.out.size() << " against " << output.expected.size();
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Listing(dir), before);
      // With --checks, the conversion's findings on standard error alone.
      if (output.options.empty()) {
        const BatchRun checked = RunIn(
            dir, replaced(way.words, output.file,
                          way.standardInput ? "--checks=all --stdin-name=s.pas" : "--checks=all"));
        EXPECT_EQ(checked.status, 0) << checked.err;
        EXPECT_TRUE(checked.out == output.expected);
        EXPECT_EQ(checked.err, converted.out);
      }
      fs::remove_all(dir);
    }
  }

  // --stdout=html is the page --html writes, findings marked when the checks
  // are asked for; a page names its source, so standard input is given the
  // same name.
  ASSERT_EQ(RunIn(reference, BATCH " -o page --html s.pas").status, 0);
  const std::string page = ReadWholeFile(reference + "/page/S.PAS.HTML");
  for (const char* words : {BATCH " --stdout=html --checks=all s.pas",
                            BATCH " --stdout=html --checks=all --stdin-name=s.pas - < s.pas"}) {
    SCOPED_TRACE(words);
    const BatchRun run = RunIn(reference, words);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == page) << run.out.size() << " against " << page.size();
    EXPECT_EQ(run.err, converted.out);
  }

  // A name that is a graphics file's has "-" read back as one; without it
  // the same bytes are a plain source.
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/in", ReadWholeFile(reference + "/S.PAS.GRA"));
  for (const char* file : {"exp", "str"}) {
    SCOPED_TRACE(file);
    const std::string upper = file == std::string("exp") ? "EXP" : "STR";
    const BatchRun named =
        RunIn(dir, BATCH " --stdin-name=src/S.PAS.GRA --stdout=" + std::string(file) + " - < in");
    EXPECT_EQ(named.status, 0);
    EXPECT_TRUE(named.out == ReadWholeFile(reference + "/back/S.PAS.GRA." + upper));
    const BatchRun plain = RunIn(dir, BATCH " --stdout=" + std::string(file) + " - < in");
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.out == ReadWholeFile(reference + "/back/T.PAS." + upper));
  }
  fs::remove_all(dir);
  fs::remove_all(reference);
}

// A standard output that cannot be written is said as ventrix-batch says it
// for findings, with status 1, and no file is written in its place.
TEST(BatchStreamsTest, AStandardOutputThatCannotBeWrittenIsSaid) {
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/a.pas", kUnbalanced);
  const std::map<std::string, std::string> before = Listing(dir);
  for (const char* words :
       {BATCH " --stdout=gra a.pas > /dev/full", BATCH " --stdout=str - < a.pas > /dev/full",
        BATCH " --stdout=exp --checks=all a.pas > /dev/full"}) {
    SCOPED_TRACE(words);
    const BatchRun run = RunIn(dir, words);
    EXPECT_EQ(run.status, 1);
    // As for any source that fails: its failure alone, no findings.
    EXPECT_EQ(run.err, "ventrix-batch: Cannot write standard output\n");
    EXPECT_EQ(Listing(dir), before);
  }
  fs::remove_all(dir);
}

// Standard input is read to its very end: a Ctrl-Z ends the text, and what
// its writer sends after it (more than a pipe holds) is read and thrown
// away, so that the writer is never cut off.
TEST(BatchStreamsTest, StandardInputIsReadToItsEndPastACtrlZ) {
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/s.pas", std::string(kClean) + "\x1a" + "x := (1;\n");
  ASSERT_EQ(RunIn(dir, BATCH " -o o s.pas").status, 0);
  for (const char* mode : {"--stdout=str", "--check"}) {
    SCOPED_TRACE(mode);
    const BatchRun run = RunIn(
        dir, "bash -c 'set -o pipefail; { cat s.pas; head -c 1000000 /dev/zero; } | " BATCH " " +
                 std::string(mode) + " -; echo \"status $?\" >&2'");
    EXPECT_EQ(run.err, "status 0\n");
    if (mode == std::string("--stdout=str")) {
      EXPECT_TRUE(run.out == ReadWholeFile(dir + "/o/S.PAS.STR"));
    }
  }
  fs::remove_all(dir);
}

// The command lines "-" and --stdout cannot take: status 2 with the
// complaint and the usage, nothing read or written.
TEST(BatchStreamsTest, CommandLinesTheStreamsCannotTakeAreUsageErrors) {
  struct Case {
    std::string arguments;
    std::string complaint;
  };
  const Case cases[] = {
      {"-", "'-' (standard input) needs --stdout or --check"},
      {"-o out -", "'-' (standard input) needs --stdout or --check"},
      {"a.pas - b.pas", "'-' (standard input) needs --stdout or --check"},
      {"--check - -", "'-' (standard input) is read once: give it once"},
      {"--stdout=exp a.pas b.pas", "--stdout takes exactly one source, a file or '-'"},
      {"--stdout=exp - a.pas", "--stdout takes exactly one source, a file or '-'"},
      {"--stdout=exp src", "--stdout takes exactly one source, a file or '-', not a folder"},
      {"--stdout=exp -o out a.pas", "--stdout writes to standard output: it takes no -o"},
      {"--stdout=exp --check a.pas",
       "--stdout and --check do not go together: --check writes nothing"},
      {"--stdout=pdf a.pas", "bad file for --stdout 'pdf' (gra, exp, str or html)"},
      {"--stdout= a.pas", "bad file for --stdout '' (gra, exp, str or html)"},
      {"--stdout=html --html a.pas",
       "--stdout writes one file: it takes no --html (--stdout=html is the page)"},
      {"--check --html a.pas", "--check writes nothing: it takes no --html"},
      {"--stdin-name=x.pas a.pas", "--stdin-name names the source '-', which is not given"},
      {"--stdin-name= --check -", "option '--stdin-name' needs a name"},
      {"--check=yes a.pas", "option '--check' takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string dir = MakeScratchDirectory();
    fs::create_directories(dir + "/src");
    WriteWholeFile(dir + "/a.pas", kUnbalanced);
    WriteWholeFile(dir + "/b.pas", kClean);
    WriteWholeFile(dir + "/src/c.pas", kClean);
    const std::map<std::string, std::string> before = Listing(dir);
    // Standard input holds a source that a run would read.
    const BatchRun run = RunIn(dir, BATCH " " + c.arguments + " < a.pas");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "ventrix-batch: " + c.complaint +
                           "\nUsage: ventrix-batch [OPTION]... PATH...\n"
                           "  or:  ventrix-batch --stdout=FILE [OPTION]... PATH\n"
                           "Try 'ventrix-batch --help' for more.\n");
    EXPECT_EQ(Listing(dir), before);
    fs::remove_all(dir);
  }
}

// A FIFO, a device or standard input named as a source has no folder of its
// own for its files: without -o, --stdout or --check the run says so for it,
// never opens it, and goes on, with status 1. With one of them it is read
// once, as a file is.
TEST(BatchStreamsTest, ASourceThatIsNoRegularFileNeedsItsOutputsElsewhere) {
  const std::string refusal = ": Not a regular file (use -o, --stdout or --check)\n";
  struct Case {
    const char* title;
    std::string words;  // in the folder of a.pas and of f.pas, a FIFO no one writes
    std::string err;
  };
  const Case cases[] = {
      {"a FIFO", BATCH " a.pas f.pas", "f.pas" + refusal},
      {"a link to a FIFO", BATCH " link.pas a.pas", "link.pas" + refusal},
      {"a device", BATCH " /dev/null a.pas", "/dev/null" + refusal},
      {"standard input from a pipe", "cat a.pas | " BATCH " /dev/stdin a.pas",
       "/dev/stdin" + refusal},
      {"standard input from a file", BATCH " /dev/stdin a.pas < a.pas", "/dev/stdin" + refusal},
      {"standard input as a descriptor", BATCH " /dev/fd/0 a.pas < a.pas", "/dev/fd/0" + refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/a.pas", kClean);
    ASSERT_EQ(mkfifo((dir + "/f.pas").c_str(), 0600), 0);
    fs::create_symlink("f.pas", dir + "/link.pas");
    // Opening the FIFO would wait for a writer for ever: the time limit
    // would end the run with 124.
    const BatchRun run = RunIn(dir, "timeout 20 " + c.words);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // The other source is converted; nothing lands beside the refused one.
    std::vector<std::string> names = ListDirectory(dir);
    EXPECT_EQ(names, (std::vector<std::string>{"A.PAS.EXP", "A.PAS.GRA", "A.PAS.STR", "a.pas",
                                               "f.pas", "link.pas"}));
    for (const char* name : {"/dev/NULL.GRA", "/dev/STDIN.GRA", "/dev/fd/0.GRA"})
      EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << name;
    fs::remove_all(dir);
  }

  // Its files elsewhere, a FIFO is read once, as a file is.
  const std::string dir = MakeScratchDirectory();
  ASSERT_EQ(mkfifo((dir + "/f.pas").c_str(), 0600), 0);
  WriteWholeFile(dir + "/a.pas", kUnbalanced);
  ASSERT_EQ(RunIn(dir, BATCH " -o ref a.pas").status, 0);
  const std::string findings =
      "f.pas(3,10) Warning: Error with parenthesis\n"
      "f.pas(4,8) Warning: Error with single inverted commas\n";
  BatchRun run = RunIn(dir, "{ cat a.pas > f.pas & } && timeout 20 " BATCH " -o o f.pas");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, findings);
  EXPECT_EQ(ReadWholeFile(dir + "/o/F.PAS.STR"), ReadWholeFile(dir + "/ref/A.PAS.STR"));
  run = RunIn(dir, "{ cat a.pas > f.pas & } && timeout 20 " BATCH " --check f.pas");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, findings);
  run = RunIn(dir, "{ cat a.pas > f.pas & } && timeout 20 " BATCH " --stdout=exp f.pas");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == ReadWholeFile(dir + "/ref/A.PAS.EXP"));
  // A device under -o: an empty source, three empty files.
  run = RunIn(dir, BATCH " -o dev /dev/null");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListDirectory(dir + "/dev"),
            (std::vector<std::string>{"NULL.EXP", "NULL.GRA", "NULL.STR"}));
  fs::remove_all(dir);
}

// ventrix-batch gives the findings of a line in the order of their columns,
// as an editor lists them, whichever check found them, in every way it
// prints them; the interactive program's summary keeps its order, by kind.
TEST(BatchStreamsTest, FindingsOfALineComeInTheOrderOfTheirColumns) {
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/o.pas", "BEGIN\n  x := 1;\n    y := (\"a\n  s := 'b' + (c;\nEND.\n");
  const std::string inOrder =
      "o.pas(3,10) Warning: Error with parenthesis\n"
      "o.pas(3,11) Warning: Error with double inverted commas\n"
      "o.pas(4,14) Warning: Error with parenthesis\n";
  const BatchRun converted = RunIn(dir, BATCH " -o out o.pas");
  EXPECT_EQ(converted.out, inOrder);
  const BatchRun checked = RunIn(dir, BATCH " --check o.pas");
  EXPECT_EQ(checked.out, inOrder);
  const BatchRun streamed = RunIn(dir, BATCH " --stdout=str --checks=all o.pas");
  EXPECT_EQ(streamed.err, inOrder);
  const ProgramRun interactive = RunVentrix("o.pas\rout\r\r\r\r", dir);
  EXPECT_THAT(interactive.output, HasSubstr("Error with double inverted commas on line 3\n"
                                            "Error with parenthesis on line 3\n"
                                            "Error with parenthesis on line 4"));
  fs::remove_all(dir);
}

}  // namespace
