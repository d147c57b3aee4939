// The conversion as a call: alone, one after another with one workspace, and
// several at once in one process, each must give what a run of its own gives.
#include "conversion/conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cores.h"
#include "tests/system_testutil.h"
#include "writers/html_page_testutil.h"

namespace {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A program of about `bytes`, different for each variant: nesting, IF and
// ELSE lines the read phase shapes, CASE labels, comments, and a parenthesis
// left open now and then for the checks to find.
std::string Program(int variant, size_t bytes) {
  std::string source = "PROGRAM P" + std::to_string(variant) + ";\n";
  for (int i = 0; source.size() < bytes; ++i) {
    const std::string n = std::to_string(i * (variant + 3));
    source += "PROCEDURE Q" + n + ";\nVAR a, b : INTEGER;\nBEGIN\n";
    source += "  IF a > " + n + " THEN BEGIN b := a; END ELSE b := 0;\n";
    source +=
        "  CASE a OF\n    1: b := 2;\n    " + n + ", 3: BEGIN\n      b := 3;\n    END;\n  END;\n";
    source += "  { a comment " + n + " } WHILE a < b DO a := a + 1;\n";
    if ((i + variant) % 7 == 0) source += "  WRITELN('unclosed (' , a;\n";
    source += "END;\n";
  }
  return source + "BEGIN\nEND.\n";
}

// 53 nested blocks: three pushes beyond the stack in each layout pass.
std::string DeepProgram() {
  std::string source;
  for (int i = 0; i < 53; ++i) source += "BEGIN\n";
  for (int i = 0; i < 53; ++i) source += "END;\n";
  return source;
}

// A source of many short lines, for a store under a limit to run out of room.
std::string ManyShortLines() {
  std::string source;
  while (source.size() < (size_t{1} << 20)) source += "x;\n";
  return source;
}

struct Outcome {
  ConversionResult result;
  std::vector<std::string> files;  // the three files' bytes, or "missing"
  std::vector<std::string> listing;
};

// One conversion's case: its folder, with old files where it writes.
struct Case {
  std::string folder;
  ConversionRequest request;

  void PutOldFiles() const {
    for (const std::string* name :
         {&request.graphicsName, &request.expandedName, &request.strippedName})
      WriteFileBytes(*name, "old " + *name);
  }

  Outcome Look(ConversionResult result) const {
    Outcome outcome{std::move(result), {}, {}};
    for (const std::string* name :
         {&request.graphicsName, &request.expandedName, &request.strippedName})
      outcome.files.push_back(std::filesystem::exists(*name) ? ReadFileBytes(*name) : "missing");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      outcome.listing.push_back(entry.path().filename().string());
    std::sort(outcome.listing.begin(), outcome.listing.end());
    return outcome;
  }
};

void ExpectSame(const Outcome& got, const Outcome& alone, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(got.result.written, alone.result.written);
  EXPECT_EQ(got.result.message, alone.result.message);
  EXPECT_EQ(got.result.status, alone.result.status);
  if (!alone.result.written) {
    EXPECT_EQ(got.result.failedStage, alone.result.failedStage);
  }
  EXPECT_EQ(got.result.findings, alone.result.findings);
  for (int stage = 0; stage < 3; ++stage)
    EXPECT_EQ(got.result.stackFull[stage], alone.result.stackFull[stage]) << "stage " << stage;
  for (size_t i = 0; i < got.files.size(); ++i)
    EXPECT_TRUE(got.files[i] == alone.files[i]) << "file " << i;
  EXPECT_EQ(got.listing, alone.listing);
}

class ConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    PrepareConversions();
    root = MakeScratchFolder("ventrix-conversion");
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // Case k of a table of eight: sources small and large, on one processor
  // and on many, with and without checks; one source missing, and one call
  // whose store may not grow past 2 MB.
  Case MakeCase(int k) {
    Case c;
    c.folder = root + "/case" + std::to_string(k);
    std::filesystem::create_directory(c.folder);
    const std::string source = c.folder + "/SOURCE.PAS";
    c.request.sourceName = source;
    c.request.graphicsName = c.folder + "/OUT.GRA";
    c.request.expandedName = c.folder + "/OUT.EXP";
    c.request.strippedName = c.folder + "/OUT.STR";
    c.request.processors = k % 2 == 0 ? UsableCores() : 1;
    c.request.checks = {k % 3 != 1, k % 3 != 2, true};
    switch (k) {
      case 1:
        WriteFileBytes(source, ManyShortLines());
        c.request.memoryLimit = size_t{2} << 20;
        c.request.processors = UsableCores();
        break;
      case 3: break;  // no source
      case 5: WriteFileBytes(source, DeepProgram()); break;
      default:
        WriteFileBytes(source, Program(k, k % 4 == 0 ? size_t{3} << 20 : size_t{40} << 10));
        // Large or small, some take the threaded paths.
        if (k == 6) c.request.threadlessBelow = 0;
    }
    c.PutOldFiles();
    return c;
  }

  // Each case alone, then all at once on threads of their own.
  void RunAtOnce(int count) {
    std::vector<Case> cases;
    std::vector<Outcome> alone;
    for (int k = 0; k < count; ++k) {
      cases.push_back(MakeCase(k));
      alone.push_back(cases.back().Look(ConvertSource(cases.back().request)));
      cases.back().PutOldFiles();
    }
    std::vector<ConversionResult> results(cases.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < cases.size(); ++k)
      threads.emplace_back([&, k] { results[k] = ConvertSource(cases[k].request); });
    for (std::thread& thread : threads) thread.join();
    for (size_t k = 0; k < cases.size(); ++k)
      ExpectSame(cases[k].Look(std::move(results[k])), alone[k], "case " + std::to_string(k));
  }

  std::string root;
};

TEST_F(ConversionTest, TheTableAloneGivesWhatEachCaseMeans) {
  for (int k = 0; k < 8; ++k) {
    Case c = MakeCase(k);
    const Outcome outcome = c.Look(ConvertSource(c.request));
    SCOPED_TRACE("case " + std::to_string(k));
    if (k == 3) {
      EXPECT_EQ(outcome.result.message, "Cannot open file " + c.request.sourceName);
    } else if (k == 1) {
      EXPECT_EQ(outcome.result.message, "Out of memory for linked list");
      EXPECT_EQ(outcome.result.failedStage, ConversionStage::kReading);
    } else {
      EXPECT_TRUE(outcome.result.written);
      EXPECT_EQ(outcome.result.status, 0);
      EXPECT_EQ(outcome.result.message, "");
      EXPECT_NE(outcome.files[2].substr(0, 4), "old ");
    }
    if (!outcome.result.written) {
      EXPECT_EQ(outcome.result.status, 1);
      for (const std::string& file : outcome.files) EXPECT_EQ(file.substr(0, 4), "old ");
    }
    EXPECT_EQ(outcome.result.stackFull[1], k == 5 ? 3 : 0);
    EXPECT_EQ(outcome.result.stackFull[2], k == 5 ? 3 : 0);
    if (k == 0) {
      EXPECT_FALSE(outcome.result.findings.empty());
    }
    // Nothing but the source and the three files: no temporary left.
    EXPECT_EQ(outcome.listing.size(), k == 3 ? 3u : 4u);
  }
}

TEST_F(ConversionTest, TwoAtOnceGiveWhatEachGivesAlone) { RunAtOnce(2); }

TEST_F(ConversionTest, EightAtOnceGiveWhatEachGivesAlone) { RunAtOnce(8); }

TEST_F(ConversionTest, OneWorkspaceAfterAnotherGivesWhatFreshOnesGive) {
  std::vector<Case> cases;
  std::vector<Outcome> fresh;
  for (int k : {2, 0, 1, 7, 3, 5, 2}) {
    cases.push_back(MakeCase(k));
    fresh.push_back(cases.back().Look(ConvertSource(cases.back().request)));
  }
  ConversionWorkspace* workspace = NewConversionWorkspace();
  for (size_t i = 0; i < cases.size(); ++i) {
    cases[i].PutOldFiles();
    ExpectSame(cases[i].Look(ConvertSource(cases[i].request, workspace)), fresh[i],
               "call " + std::to_string(i));
  }
  DeleteConversionWorkspace(workspace);
}

struct Told {
  std::vector<std::string> events;
};

void StageBegins(void* context, ConversionStage stage) {
  static_cast<Told*>(context)->events.push_back("begins " +
                                                std::to_string(static_cast<int>(stage)));
}

void StackFull(void* context, ConversionStage stage, int64_t count) {
  static_cast<Told*>(context)->events.push_back("full " + std::to_string(static_cast<int>(stage)) +
                                                " " + std::to_string(count));
}

TEST_F(ConversionTest, ProgressComesInTheOrderTheProgramShowsIt) {
  for (int processors : {1, 4}) {
    SCOPED_TRACE(std::to_string(processors) + " processors");
    Case c = MakeCase(5);
    c.request.processors = processors;
    c.request.threadlessBelow = 0;
    Told told;
    const ConversionProgress progress{StageBegins, StackFull, &told};
    EXPECT_TRUE(ConvertSource(c.request, nullptr, &progress).written);
    EXPECT_THAT(told.events, testing::ElementsAre("begins 0", "full 0 0", "begins 1", "full 1 3",
                                                  "begins 2", "full 2 3", "begins 3"));
    std::filesystem::remove_all(c.folder);
  }
}

// Throws as the standard library does when a resource is refused, as the
// given stage begins.
void RefuseAtStage(void* context, ConversionStage stage) {
  if (stage == *static_cast<ConversionStage*>(context)) throw std::length_error("refused");
}

TEST_F(ConversionTest, AnyStandardExceptionOnTheWayFailsItsStageAsItsWantOfMemory) {
  Case whole = MakeCase(6);
  const Outcome written = whole.Look(ConvertSource(whole.request));
  ASSERT_TRUE(written.result.written);
  for (int processors : {1, 4}) {
    for (ConversionStage stage : {ConversionStage::kReading, ConversionStage::kGraphics,
                                  ConversionStage::kExpanded, ConversionStage::kStripped}) {
      SCOPED_TRACE(std::to_string(processors) + " processors, stage " +
                   std::to_string(static_cast<int>(stage)));
      Case c = MakeCase(6);
      c.request.processors = processors;
      ConversionStage refused = stage;
      const ConversionProgress progress{RefuseAtStage, nullptr, &refused};
      const Outcome got = c.Look(ConvertSource(c.request, nullptr, &progress));
      EXPECT_FALSE(got.result.written);
      EXPECT_EQ(got.result.status, 1);
      EXPECT_EQ(got.result.failedStage, stage);
      EXPECT_EQ(got.result.message, stage == ConversionStage::kReading
                                        ? "Out of string space."
                                        : "Out of memory for the output files");
      // Each file old or new and whole; no temporary left.
      for (size_t i = 0; i < got.files.size(); ++i)
        EXPECT_TRUE(got.files[i] == written.files[i] || got.files[i].starts_with("old ")) << i;
      EXPECT_EQ(got.listing.size(), 4u);
    }
  }
}

size_t CountLines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(ConversionTest, APageAskedForComesLastAndChangesNoneOfTheThreeFiles) {
  for (int k : {0, 2, 5, 6, 7}) {
    SCOPED_TRACE("case " + std::to_string(k));
    Case plain = MakeCase(k);
    const Outcome without = plain.Look(ConvertSource(plain.request));
    ASSERT_TRUE(without.result.written);
    std::string page;
    for (int processors : {1, 4}) {
      Case c = MakeCase(k);
      c.request.pageName = c.folder + "/OUT.HTML";
      WriteFileBytes(c.request.pageName, "old page");
      c.request.processors = processors;
      c.request.threadlessBelow = 0;
      Told told;
      const ConversionProgress progress{StageBegins, StackFull, &told};
      Outcome with = c.Look(ConvertSource(c.request, nullptr, &progress));
      with.listing.erase(std::find(with.listing.begin(), with.listing.end(), "OUT.HTML"));
      ExpectSame(with, without, std::to_string(processors) + " processors");
      EXPECT_EQ(told.events.back(), "begins 4");
      // The page, the same whatever the threads, one line a graphics line.
      const std::string written = ReadFileBytes(c.request.pageName);
      if (page.empty()) page = written;
      EXPECT_TRUE(written == page);
      const ParsedPage parsed = ParsePage(written);
      EXPECT_TRUE(parsed.whole);
      EXPECT_EQ(parsed.lines.size(), CountLines(with.files[0]));
      EXPECT_EQ(with.result.page.storedLines, parsed.lines.size());
      EXPECT_EQ(with.result.page.stackFull,
                with.result.stackFull[0] + with.result.stackFull[1] + with.result.stackFull[2]);
      size_t underlined = 0;
      for (const PageLine& line : parsed.lines) underlined += line.underlined.size();
      EXPECT_EQ(underlined, with.result.findings.size());
    }
  }
}

TEST_F(ConversionTest, APageThatCannotBeWrittenLeavesTheThreeFilesAndItsOldOne) {
  for (int processors : {1, 4}) {
    SCOPED_TRACE(std::to_string(processors) + " processors");
    // Refused as its stage begins: the three files are new, the page old.
    Case c = MakeCase(6);
    c.request.processors = processors;
    c.request.pageName = c.folder + "/OUT.HTML";
    WriteFileBytes(c.request.pageName, "old page");
    ConversionStage refused = ConversionStage::kPage;
    const ConversionProgress progress{RefuseAtStage, nullptr, &refused};
    const Outcome got = c.Look(ConvertSource(c.request, nullptr, &progress));
    EXPECT_FALSE(got.result.written);
    EXPECT_EQ(got.result.failedStage, ConversionStage::kPage);
    EXPECT_EQ(got.result.message, "Out of memory for the output files");
    for (const std::string& file : got.files) EXPECT_FALSE(file.starts_with("old "));
    EXPECT_EQ(ReadFileBytes(c.request.pageName), "old page");
    EXPECT_EQ(got.listing.size(), 5u);
    // Its folder gone: "Cannot access file" with its name.
    std::filesystem::remove(c.request.pageName);
    Case gone = MakeCase(6);
    gone.request.processors = processors;
    gone.request.pageName = gone.folder + "/gone/OUT.HTML";
    const Outcome missing = gone.Look(ConvertSource(gone.request));
    EXPECT_EQ(missing.result.message, "Cannot access file " + gone.request.pageName);
    EXPECT_EQ(missing.result.failedStage, ConversionStage::kPage);
    EXPECT_EQ(missing.listing.size(), 4u);
  }
}

TEST_F(ConversionTest, BytesGivenAreConvertedAsTheFileWouldBe) {
  Case fromFile = MakeCase(2);
  const Outcome expected = fromFile.Look(ConvertSource(fromFile.request));
  Case fromBytes = MakeCase(2);
  const std::string bytes = ReadFileBytes(fromBytes.request.sourceName);
  std::filesystem::remove(fromBytes.request.sourceName);
  fromBytes.request.bytesGiven = true;
  fromBytes.request.sourceBytes = bytes;
  Outcome got = fromBytes.Look(ConvertSource(fromBytes.request));
  got.listing.push_back("SOURCE.PAS");
  std::sort(got.listing.begin(), got.listing.end());
  ExpectSame(got, expected, "bytes given");
}

// Asked for no outputs, the call reads the source and runs its checks only:
// the findings a conversion gives, the old files untouched and nothing new,
// no stage but the reading told; the layout passes' counts only when asked
// for, as the files' passes would give them.
TEST_F(ConversionTest, WithNoOutputsItReadsAndChecksAndTouchesNoFile) {
  for (int k : {0, 4, 5}) {  // small with checks, large on threads, too deep
    Case whole = MakeCase(k);
    const Outcome converted = whole.Look(ConvertSource(whole.request));
    ASSERT_TRUE(converted.result.written);
    for (bool counted : {false, true}) {
      SCOPED_TRACE("case " + std::to_string(k) + (counted ? ", counted" : ""));
      Case c = MakeCase(k);
      c.request.outputs = kNoOutputs;
      c.request.stackFullOfEveryPass = counted;
      Told told;
      const ConversionProgress progress{StageBegins, StackFull, &told};
      const Outcome got = c.Look(ConvertSource(c.request, nullptr, &progress));
      EXPECT_TRUE(got.result.written);
      EXPECT_EQ(got.result.status, 0);
      EXPECT_EQ(got.result.findings, converted.result.findings);
      EXPECT_EQ(got.result.stackFull[0], converted.result.stackFull[0]);
      for (int stage : {1, 2})
        EXPECT_EQ(got.result.stackFull[stage], counted ? converted.result.stackFull[stage] : 0);
      for (const std::string& file : got.files) EXPECT_EQ(file.substr(0, 4), "old ");
      EXPECT_EQ(got.listing.size(), 4u);
      EXPECT_THAT(told.events, testing::ElementsAre("begins 0", "full 0 0"));
    }
  }
}

// One output asked for is the one written, as a whole conversion writes it;
// the others stay as they were.
TEST_F(ConversionTest, TheOutputsAskedForAreTheOnesWritten) {
  const ConversionStage stages[] = {ConversionStage::kGraphics, ConversionStage::kExpanded,
                                    ConversionStage::kStripped};
  for (int k : {2, 4, 5}) {
    Case whole = MakeCase(k);
    const Outcome converted = whole.Look(ConvertSource(whole.request));
    ASSERT_TRUE(converted.result.written);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("case " + std::to_string(k) + ", output " + std::to_string(i));
      Case c = MakeCase(k);
      c.request.outputs = OutputBit(stages[i]);
      c.request.stackFullOfEveryPass = true;
      const Outcome got = c.Look(ConvertSource(c.request));
      EXPECT_TRUE(got.result.written);
      for (size_t j = 0; j < 3; ++j) {
        if (j == i) {
          EXPECT_TRUE(got.files[j] == converted.files[j]);
        } else {
          EXPECT_EQ(got.files[j].substr(0, 4), "old ");
        }
      }
      for (int stage = 0; stage < 3; ++stage)
        EXPECT_EQ(got.result.stackFull[stage], converted.result.stackFull[stage]);
      EXPECT_EQ(got.listing.size(), 4u);
    }
  }
}

// An output given as a stream gets the bytes its file would hold, and no
// file is made or touched.
TEST_F(ConversionTest, AnOutputStreamGetsTheBytesItsFileWouldHold) {
  const ConversionStage stages[] = {ConversionStage::kGraphics, ConversionStage::kExpanded,
                                    ConversionStage::kStripped};
  for (int k : {2, 4, 5}) {
    Case whole = MakeCase(k);
    const Outcome converted = whole.Look(ConvertSource(whole.request));
    ASSERT_TRUE(converted.result.written);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("case " + std::to_string(k) + ", output " + std::to_string(i));
      Case c = MakeCase(k);
      c.request.outputs = OutputBit(stages[i]);
      int fds[2];
      ASSERT_TRUE(OpenTestPipe(fds));
      std::string streamed;
      std::thread reader([&] { streamed = ReadAllBytes(fds[0]); });
      c.request.outputStream = fds[1];
      const Outcome got = c.Look(ConvertSource(c.request));
      CloseTestDescriptor(fds[1]);
      reader.join();
      CloseTestDescriptor(fds[0]);
      EXPECT_TRUE(got.result.written) << got.result.message;
      EXPECT_TRUE(streamed == converted.files[i])
          << streamed.size() << " bytes against " << converted.files[i].size();
      for (const std::string& file : got.files) EXPECT_EQ(file.substr(0, 4), "old ");
      EXPECT_EQ(got.listing.size(), 4u);
    }
  }
}

// A source given as a stream is read as its file would be, and to its very
// end: what follows a Ctrl-Z is read too, and thrown away.
TEST_F(ConversionTest, ASourceStreamIsReadAsItsFileAndToItsEnd) {
  Case fromFile = MakeCase(2);
  const std::string bytes =
      ReadFileBytes(fromFile.request.sourceName) + "\x1a" + std::string(2000, 'x') + "\n";
  WriteFileBytes(fromFile.request.sourceName, bytes);
  const Outcome expected = fromFile.Look(ConvertSource(fromFile.request));
  ASSERT_TRUE(expected.result.written);
  Case fromStream = MakeCase(2);
  int fds[2];
  ASSERT_TRUE(OpenTestPipe(fds));
  ASSERT_TRUE(WriteAllBytes(fds[1], bytes));
  CloseTestDescriptor(fds[1]);
  fromStream.request.sourceStream = fds[0];
  const Outcome got = fromStream.Look(ConvertSource(fromStream.request));
  ExpectSame(got, expected, "a stream");
  EXPECT_EQ(ReadWaitingBytes(fds[0]), "");
  CloseTestDescriptor(fds[0]);
}

}  // namespace
