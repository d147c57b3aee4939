// The program as a user's script meets it: keys through a pipe, no terminal.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "format/graphics_format_testutil.h"
#include "tests/program_runner_testutil.h"

namespace {

using testing::ElementsAreArray;
using testing::EndsWith;
using testing::HasSubstr;

const char kDemo[] = "PROGRAM Demo;\nBEGIN\n  IF a > b THEN x := 1;\nEND.\n";

// One run that must stop with status 1. The keys form two names and three switches, each closed by
// Enter, so a complete form holds five carriage returns.
struct FatalCase {
  const char* title;
  std::vector<std::string> args;
  const char* keys;
  const char* message;               // what standard output ends with
  // Compared in order with what ListDirectory gives, so the names must be listed in that order.
  // More than one name here also makes the test create the directory sub.
  std::vector<std::string> present;  // the directory afterwards
};

TEST(ProgramTest, FatalConditionsEndWithTheirMessageAndTouchNoFile) {
  // The one-argument case has a complete set of keys, so the argument alone can be what stops it.
  // The graphics file is the first output opened, which is why both unusable output directories
  // are reported with OUT.GRA; only the last part of the typed name is put in capitals. /proc
  // takes no new files even from root, so that case does not depend on who runs the test.
  const FatalCase cases[] = {
      {"one argument",
       {"x"},
       "demo.pas\rout\r\r\r\r",
       "\n\t\tProgram ventrix does not accept arguments",
       {"demo.pas"}},
      {"several arguments",
       {"-h", "demo.pas"},
       "",
       "\n\t\tProgram ventrix does not accept arguments",
       {"demo.pas"}},
      {"missing source",
       {},
       "nosuch.pas\rout\r\r\r\r",
       "\nCannot open file nosuch.pas",
       {"demo.pas"}},
      {"empty source name", {}, "\rout\r\r\r\r", "\nCannot open file ", {"demo.pas"}},
      {"directory as source",
       {},
       "sub\rout\r\r\r\r",
       "\nCannot open file sub",
       {"demo.pas", "sub"}},
      {"output directory missing",
       {},
       "demo.pas\rnodir/out\r\r\r\r",
       "\nCannot access file nodir/OUT.GRA",
       {"demo.pas", "sub"}},
      {"output directory not writable",
       {},
       "demo.pas\r/proc/out\r\r\r\r",
       "\nCannot access file /proc/OUT.GRA",
       {"demo.pas", "sub"}},
      {"keys end in the names",
       {},
       "demo.pas\rou",
       "\nInput ended before the entry form was complete",
       {"demo.pas", "sub"}},
      {"keys end in the switches",
       {},
       "demo.pas\rout\r\r",
       "\nInput ended before the entry form was complete",
       {"demo.pas", "sub"}},
      {"no keys at all",
       {},
       "",
       "\nInput ended before the entry form was complete",
       {"demo.pas", "sub"}},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/demo.pas", kDemo);
    // Made before the run, as one case names sub as its source; the cases that list demo.pas alone
    // run without it.
    if (c.present.size() > 1) mkdir((dir + "/sub").c_str(), 0755);
    ProgramRun run = RunVentrix(c.keys, dir, c.args);
    EXPECT_EQ(run.status, 1);
    // The message has to be the very last output, with no line end after it.
    EXPECT_THAT(run.output, EndsWith(c.message));
    EXPECT_THAT(ListDirectory(dir), ElementsAreArray(c.present));
    EXPECT_EQ(ReadWholeFile(dir + "/demo.pas"), kDemo);
  }
}

TEST(ProgramTest, ArgumentRefusalNamesTheProgramWithoutItsPath) {
  ProgramRun run = RunVentrix("", MakeScratchDirectory(), {"arg"});
  EXPECT_THAT(run.output, HasSubstr("Program ventrix does not"));
  EXPECT_THAT(run.output, testing::Not(HasSubstr("/ventrix")));
}

TEST(ProgramTest, CompleteRunWritesThreeFilesAndTheSummary) {
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", kDemo);
  ProgramRun run = RunVentrix("demo.pas\rout\r\r\r\r", dir);
  EXPECT_EQ(run.status, 0);
  // Capitals sort before small letters here, so the three outputs come ahead of demo.pas.
  EXPECT_THAT(ListDirectory(dir), ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR", "demo.pas"}));
  // Indentation is gone, but the blank that stood after THEN stays at the end of the cut line.
  EXPECT_EQ(ReadWholeFile(dir + "/OUT.STR"),
            "PROGRAM Demo;\nBEGIN\nIF a > b THEN \nx := 1;\nEND.\n");
  for (const char* status : {"Reading original file", "Writing graphics file",
                             "Writing expanded file", "Writing stripped file"})
    EXPECT_THAT(run.output, HasSubstr(status));
  EXPECT_THAT(run.output,
              HasSubstr("\n\tDEMO.PAS is the original untouched file. OUT.EXP is possibly a\n"));
  EXPECT_THAT(run.output, EndsWith("\tsource file.\n\n"));
}

// CR LF has to count as one Enter. If the LF were a second one, it would close an empty output
// name and `out` would land in the first switch, so OUT.STR is looked for as well as the status.
TEST(ProgramTest, LineFeedsAndCarriageReturnLineFeedsAreEnterToo) {
  for (const char* keys : {"demo.pas\nout\n\n\n\n", "demo.pas\r\nout\r\n\r\n\r\n\r\n"}) {
    std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/demo.pas", kDemo);
    EXPECT_EQ(RunVentrix(keys, dir).status, 0);
    EXPECT_TRUE(FileExists(dir + "/OUT.STR"));
  }
}

TEST(ProgramTest, EmptySourceGivesThreeEmptyFiles) {
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/empty.pas", "");
  EXPECT_EQ(RunVentrix("empty.pas\rout\r\r\r\r", dir).status, 0);
  for (const char* name : {"/OUT.STR", "/OUT.EXP", "/OUT.GRA"}) {
    // Existence is checked apart from the content, because the content expected is itself empty.
    EXPECT_TRUE(FileExists(dir + name)) << name;
    EXPECT_EQ(ReadWholeFile(dir + name), "") << name;
  }
}

// The files are written in the order graphics, expanded, stripped. A failure at the second leaves
// the first complete and the third never created, as the directory listing shows.
TEST(ProgramTest, GraphicsFileStaysWholeWhenTheExpandedFileCannotBeCreated) {
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", kDemo);
  mkdir((dir + "/OUT.EXP").c_str(), 0755);  // a directory cannot become the file
  ProgramRun run = RunVentrix("demo.pas\rout\r\r\r\r", dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, EndsWith("\nCannot access file OUT.EXP"));
  EXPECT_THAT(ListDirectory(dir), ElementsAreArray({"OUT.EXP", "OUT.GRA", "demo.pas"}));
  // The last of the five lines, with its line end, proves that the graphics file was written to
  // its end and not cut short.
  EXPECT_THAT(ReadWholeFile(dir + "/OUT.GRA"),
              EndsWith(GraphicsLine(5, 0, MarkerClose, "END.") + "\n"));
}

// The second run reads OUT.GRA and writes OUT.GRA, so the source must be read completely before
// the output of the same name is opened and emptied.
TEST(ProgramTest, GraphicsSourceRewrittenUnderItsOwnName) {
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", kDemo);
  ASSERT_EQ(RunVentrix("demo.pas\rout\r\r\r\r", dir).status, 0);
  ASSERT_EQ(RunVentrix("OUT.GRA\rout\r\r\r\r", dir).status, 0);
  // Read back, the IF line is trimmed again and so loses the blank of its cut.
  EXPECT_EQ(ReadWholeFile(dir + "/OUT.STR"),
            "PROGRAM Demo;\nBEGIN\nIF a > b THEN\nx := 1;\nEND.\n");
  // The statement keeps its line number, level and marker after the round trip; neither the old
  // number nor the old drawing has become part of the text.
  EXPECT_THAT(ReadWholeFile(dir + "/OUT.GRA"),
              HasSubstr(GraphicsLine(4, 1, MarkerClose, "x := 1;") + "\n"));
}

TEST(ProgramTest, ASourceNameOf4000BytesIsOpenedWhole) {
  // Twenty directories of 198 bytes and a file name of 20: the relative name
  // typed is 4,000 bytes, and the run reads and names that very file.
  std::string dir = MakeScratchDirectory();
  std::string name;
  // mkdir makes one level at a time, so the name grows by one directory per turn, from a run of
  // `a` to a run of `t`. Each part stays below the usual limit of 255 bytes for one name.
  for (int i = 0; i < 20; ++i) {
    name += std::string(198, static_cast<char>('a' + i)) + "/";
    ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0) << i;
  }
  name += "a-long-name-prog.pas";
  // 20 * (198 + 1) + 20 = 4000. Linux allows 4096 bytes for a path with its terminating null, so
  // the scratch directory in front must stay short for the calls that use the full path.
  ASSERT_EQ(name.size(), 4000u);
  WriteWholeFile(dir + "/" + name, kDemo);
  ProgramRun run = RunVentrix(name + "\rout\r\r\r\r", dir);
  // Output is cut to 200 bytes in the failure message, since it may repeat the long name.
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 200);
  EXPECT_EQ(ReadWholeFile(dir + "/OUT.STR"),
            "PROGRAM Demo;\nBEGIN\nIF a > b THEN \nx := 1;\nEND.\n");
  // The summary gives the last part of the name alone, in capitals, without the twenty
  // directories.
  EXPECT_THAT(run.output, HasSubstr("\n\tA-LONG-NAME-PROG.PAS is the original untouched file."));
}

TEST(ProgramTest, ACarriageReturnAloneEndsALine) {
  // Old Mac line ends: the compiler reads seven lines, and so does Ventrix,
  // or the // comment would swallow the program. CR CR LF is two line ends.
  const struct {
    const char* source;
    // In the second case the first CR ends `program p;` and CR LF ends one empty line, which the
    // stripped file shows as two. LF CR is no pair either: the CR after `end.` and its LF ends
    // another empty line, again written as two.
    const char* stripped;
  } cases[] = {
      {"program p;\r// comment\rvar a: integer;\rbegin\r  a := 1;\r  writeln(a)\rend.\r",
       "program p;\n// comment\nvar a: integer;\nbegin\na := 1;\nwriteln(a)\nend.\n"},
      {"program p;\r\r\nbegin\r\nend.\n\r", "program p;\n\n\nbegin\nend.\n\n\n"},
  };
  for (const auto& c : cases) {
    std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/mac.pas", c.source);
    ASSERT_EQ(RunVentrix("mac.pas\rout\r\r\r\r", dir).status, 0);
    EXPECT_EQ(ReadWholeFile(dir + "/OUT.STR"), c.stripped) << c.source;
  }
}

// The graphics file as the README's viewing recipe shows it: the box-drawing
// bytes in front of each line in UTF-8, the text left alone.
std::string PrefixInUtf8(const std::string& graphics) {
  // Each turn handles one line in three steps: the number up to its colon is copied, the drawing
  // is converted, and the rest is copied as it stands.
  std::string out;
  size_t i = 0;
  while (i < graphics.size()) {
    const size_t colon = graphics.find(':', i);
    if (colon == std::string::npos) break;
    out.append(graphics, i, colon + 1 - i);
    i = colon + 1;
    // The first byte that is neither a blank nor a box character ends the drawing, so box
    // characters later in the text keep their single byte.
    for (; i < graphics.size(); ++i) {
      const std::string_view box = BoxCharacterInUtf8(graphics[i]);
      if (graphics[i] == ' ')
        out += ' ';
      else if (!box.empty())
        out += box;
      else
        break;
    }
    // Every line of the input must end in a line feed, because the next turn starts just after the
    // one found here.
    const size_t end = graphics.find('\n', i);
    out.append(graphics, i, end + 1 - i);
    i = end + 1;
  }
  return out;
}

TEST(ProgramTest, TheDriftExampleDrawsAsTheReadmeShowsIt) {
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/drift.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/drift.pas"));
  ASSERT_EQ(RunVentrix("drift.pas\rdrift\rx\rx\rx\r", dir).status, 0);
  const std::string graphics = ReadWholeFile(dir + "/DRIFT.GRA");
  EXPECT_EQ(graphics, ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/DRIFT.GRA"));
  // README.md must hold the whole drawing between its code fences, so a change in how levels are
  // drawn means updating both DRIFT.GRA and the README.
  EXPECT_THAT(ReadWholeFile(VENTRIX_SOURCE_DIR "/README.md"),
              HasSubstr("```\n" + PrefixInUtf8(graphics) + "```\n"));
}

// A graphics file converted by the README's recipe reads back as the file
// itself does, every marker included; and text it begins with stays.
TEST(ProgramTest, AGraphicsFileInUtf8ReadsBackAsInCodePage437) {
  std::string dir = MakeScratchDirectory();
  // The added line starts with a byte above 127 that is not a box character. In UTF-8 0xE9 would
  // open a three-byte sequence, as 0xE2 does for box characters, so the reader must not take it
  // for more of the drawing.
  WriteWholeFile(dir + "/demo.pas",
                 ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas") + "\xE9t\xE9 := 1;\n");
  ASSERT_EQ(RunVentrix("demo.pas\rdemo\rx\rx\rx\r", dir).status, 0);
  // Only the drawing is converted, so this file mixes UTF-8 in front of each line with the
  // unchanged single bytes of the text.
  WriteWholeFile(dir + "/utf8.gra", PrefixInUtf8(ReadWholeFile(dir + "/DEMO.GRA")));
  ASSERT_EQ(RunVentrix("DEMO.GRA\rback\rx\rx\rx\r", dir).status, 0);
  ASSERT_EQ(RunVentrix("utf8.gra\rback8\rx\rx\rx\r", dir).status, 0);
  const std::string back = ReadWholeFile(dir + "/BACK.STR");
  EXPECT_EQ(ReadWholeFile(dir + "/BACK8.STR"), back);
  EXPECT_THAT(back, HasSubstr("\nEND.\n\xE9t\xE9 := 1;\n"));
}

// Faults the checks find: a parenthesis that closes nothing (line 5), a
// stray apostrophe that leaves a literal open, holding the parenthesis of
// its line (line 8), and double quotes (lines 11 to 18); none in a comment.
std::string FaultySource() {
  std::string source =
      "PROGRAM Faults;\nBEGIN\n  { it's a comment\n    over \"lines\" ( }\n"
      "  Y := (1 + 2));\n  IF a THEN\n  BEGIN\n    WRITELN('it's');\n  END;\n\n";
  for (int i = 0; i < 8; ++i) source += "  X := \"A\";\n";
  return source + "  F(1,\n    2);\nEND.\n";
}

TEST(ProgramTest, EachSwitchRunsItsCheckAndTheFindingsFollowTheSummaryUncapped) {
  std::string doubles;
  for (int line = 11; line <= 18; ++line)
    doubles += "Error with double inverted commas on line " + std::to_string(line) + "\n";
  const std::string parenthesis5 = "Error with parenthesis on line 5\n";
  const std::string single8 = "Error with single inverted commas on line 8\n";
  const std::string parenthesis8 = "Error with parenthesis on line 8\n";
  const struct {
    const char* switches;  // keys for the three switches
    std::string findings;
  } cases[] = {
      {"\r\r\r", parenthesis5 + single8 + parenthesis8 + doubles},
      {"x\r\r\r", single8 + doubles},
      {"\rx\r\r", parenthesis5 + parenthesis8 + doubles},
      {"\r\rx\r", parenthesis5 + single8 + parenthesis8},
      {"x\rx\rx\r", ""},
  };
  // Filled by the first case in the order GRA, EXP, STR and compared with by the later ones; index
  // 2, the stripped file, is used again after the loop.
  std::string files[3];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches);
    std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/faults.pas", FaultySource());
    ProgramRun run = RunVentrix(std::string("faults.pas\rout\r") + c.switches, dir);
    // Reported, never enforced: the run completes and writes its files.
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.output, EndsWith("\tsource file.\n\n" + c.findings));
    int i = 0;
    for (const char* name : {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"}) {
      const std::string bytes = ReadWholeFile(dir + name);
      // An empty string means not stored yet, which works because this source gives no empty
      // output.
      if (files[i].empty()) files[i] = bytes;
      // Comparing inside EXPECT_TRUE keeps whole files out of the failure message.
      EXPECT_TRUE(bytes == files[i]) << name << " differs with the switches " << c.switches;
      ++i;
    }
  }
  // The checks count the source's own lines: two of them were joined here.
  EXPECT_THAT(files[2], HasSubstr("\nIF a THEN BEGIN\nWRITELN('it's');\n"));

  // With CR or CR LF line ends the findings name the same lines.
  for (const char* lineEnd : {"\r", "\r\n"}) {
    std::string source;
    for (char ch : FaultySource()) {
      if (ch == '\n')
        source += lineEnd;
      else
        source += ch;
    }
    std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/faults.pas", source);
    ProgramRun run = RunVentrix("faults.pas\rout\r\r\r\r", dir);
    EXPECT_EQ(run.status, 0);
    // All three switches are on, so the full list of the first case applies.
    EXPECT_THAT(run.output, EndsWith("\tsource file.\n\n" + cases[0].findings))
        << std::strlen(lineEnd) << "-byte line ends";
    // The outputs use line feeds whatever the source used, so the stripped file matches byte for
    // byte.
    EXPECT_TRUE(ReadWholeFile(dir + "/OUT.STR") == files[2]);
  }
}

}  // namespace
