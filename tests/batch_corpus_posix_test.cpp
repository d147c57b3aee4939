// The Free Pascal source tree through ventrix-batch and through the
// interactive program, one run a source: every file the same byte for byte,
// the same findings (lines and texts) and the same count of full block stacks.
// GCC 12 warns of std::regex's own innards under the sanitizers
// (-Wmaybe-uninitialized inside std::function); nothing of this file's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_runner_testutil.h"
#include "writers/html_page_testutil.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTree = "/usr/share/fpcsrc/3.2.2";

// What a source gave: its findings as "LINE: TEXT" lines, in order, and how
// often the block stack was full.
struct SourceFindings {
  std::vector<std::string> findings;
  long stackFull = 0;
  bool operator==(const SourceFindings&) const = default;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BatchCorpusTest, TheFreePascalTreeGivesTheInteractiveProgramsFilesAndFindings) {
  if (!fs::is_directory(kTree))
    SKIP_OR_FAIL_WITHOUT_TOOL("package fpc-source-3.2.2 is not installed");
  const std::string dir = MakeScratchDirectory();
  const std::string batch = dir + "/batch", single = dir + "/single", logs = dir + "/logs";
  const ShellRun run = RunShell("'" VENTRIX_BATCH_BINARY "' -q -o '" + batch + "' " + kTree +
                                " > '" + dir + "/findings.txt'");
  ASSERT_EQ(run.status, 0) << run.output;

  // The interactive program on each source the walk takes, its output name the
  // same path under another folder.
  const std::string list = dir + "/sources.txt";
  ASSERT_EQ(
      RunShell(std::string("find ") + kTree +
               " -xtype f \\( -iname '*.pas' -o -iname '*.pp' -o -iname '*.p' -o -iname "
               "'*.inc' -o -iname '*.dpr' -o -iname '*.lpr' -o -iname '*.dpk' \\) | sort > '" +
               list + "'")
          .status,
      0);
  const ShellRun singles =
      RunShell("cd '" + dir + "' && tr '\\n' '\\0' < '" + list +
               "' | xargs -0 -P \"$(nproc)\" -n 16 sh -c '" + "for f; do rel=${f#" + kTree +
               "/}; mkdir -p \"single/${rel%/*}\" \"logs/${rel%/*}\"; " +
               "printf \"%s\\r%s\\r\\r\\r\\r\" \"$f\" \"single/$rel\" | setsid '" VENTRIX_BINARY
               "' > \"logs/$rel.log\" || echo \"$f failed\"; done' _");
  ASSERT_EQ(singles.status, 0) << singles.output;
  ASSERT_EQ(singles.output, "");

  // Every file the same.
  std::set<std::string> batchFiles, singleFiles;
  for (const auto& entry : fs::recursive_directory_iterator(batch))
    if (entry.is_regular_file()) batchFiles.insert(fs::relative(entry.path(), batch).string());
  for (const auto& entry : fs::recursive_directory_iterator(single))
    if (entry.is_regular_file()) singleFiles.insert(fs::relative(entry.path(), single).string());
  ASSERT_EQ(batchFiles, singleFiles);
  size_t differing = 0;
  for (const std::string& file : batchFiles)
    if (ReadWholeFile(batch + "/" + file) != ReadWholeFile(single + "/" + file)) {
      ADD_FAILURE() << file << " differs";
      if (++differing == 10) break;
    }
  EXPECT_GT(batchFiles.size(), 27000u);

  // The same findings, source by source.
  std::map<std::string, SourceFindings> fromBatch, fromSingles;
  const std::regex finding(R"(^(.*)\((\d+),(\d+)\) Warning: (.*)$)");
  const std::regex stackFull(R"(^private stack full \((\d+) times\)$)");
  for (const std::string& line : Lines(ReadWholeFile(dir + "/findings.txt"))) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, finding)) << line;
    const std::string rel = match[1].str().substr(std::string(kTree).size() + 1);
    std::smatch full;
    const std::string text = match[4].str();
    if (std::regex_match(text, full, stackFull))
      fromBatch[rel].stackFull = std::stol(full[1].str());
    else
      fromBatch[rel].findings.push_back(match[2].str() + ": " + text);
  }
  const std::regex message(R"(^(Error with .*) on line (\d+)$)");
  for (const std::string& source : Lines(ReadWholeFile(list))) {
    const std::string rel = source.substr(std::string(kTree).size() + 1);
    SourceFindings found;
    for (const std::string& line : Lines(ReadWholeFile(logs + "/" + rel + ".log"))) {
      std::smatch match;
      // A status text before it has no line feed of its own.
      for (size_t at = line.find("private stack full"); at != std::string::npos;
           at = line.find("private stack full", at + 1))
        ++found.stackFull;
      if (std::regex_match(line, match, message))
        found.findings.push_back(match[2].str() + ": " + match[1].str());
    }
    if (found.stackFull > 0 || !found.findings.empty()) fromSingles[rel] = found;
  }
  // ventrix-batch lists the findings of one line by column, the interactive
  // program by kind: a line's findings are compared as a set.
  const auto lineOrder = [](SourceFindings& found) {
    std::sort(found.findings.begin(), found.findings.end(),
              [](const std::string& a, const std::string& b) {
                const long lineA = std::stol(a), lineB = std::stol(b);
                return lineA != lineB ? lineA < lineB : a < b;
              });
  };
  for (auto& [rel, found] : fromBatch) lineOrder(found);
  for (auto& [rel, found] : fromSingles) lineOrder(found);
  EXPECT_EQ(fromBatch.size(), fromSingles.size());
  for (const auto& [rel, found] : fromSingles) EXPECT_EQ(fromBatch[rel], found) << rel;
  EXPECT_GE(fromSingles.size(), 19u);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The Free Pascal tree through --html: every page shows each line of its
// UTF-8 graphics file as a browser must show it, and marks only the bytes
// that findings are about. Checked by taking the pages apart, without a
// browser.
TEST(BatchCorpusTest, EveryPageOfTheFreePascalTreeShowsItsGraphicsLines) {
  if (!fs::is_directory(kTree))
    SKIP_OR_FAIL_WITHOUT_TOOL("package fpc-source-3.2.2 is not installed");
  const std::string dir = MakeScratchDirectory();
  const std::string out = dir + "/out";
  const ShellRun run = RunShell("'" VENTRIX_BATCH_BINARY "' -q --utf8 --html -o '" + out + "' " +
                                kTree + " > '" + dir + "/findings.txt'");
  ASSERT_EQ(run.status, 0) << run.output;
  // Findings a source, by the page's name.
  std::map<std::string, size_t> findings;
  const std::regex finding(R"(^(.*)\((\d+),(\d+)\) Warning: Error with .*$)");
  for (const std::string& line : Lines(ReadWholeFile(dir + "/findings.txt"))) {
    std::smatch match;
    if (!std::regex_match(line, match, finding)) continue;
    std::string page = match[1].str().substr(std::string(kTree).size() + 1);
    const size_t slash = page.rfind('/');
    for (size_t i = slash + 1; i < page.size(); ++i)
      page[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(page[i])));
    ++findings[page + ".HTML"];
  }
  size_t pages = 0, lines = 0, marked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    const std::string path = entry.path().string();
    if (!path.ends_with(".HTML")) continue;
    ++pages;
    const std::string relative = fs::relative(entry.path(), out).string();
    const ParsedPage page = ParsePage(ReadWholeFile(path));
    ASSERT_TRUE(page.whole) << relative;
    const std::string graphics =
        ReadWholeFile(path.substr(0, path.size() - std::string(".HTML").size()) + ".GRA");
    std::vector<std::string> expected;
    for (size_t start = 0; start < graphics.size();) {
      const size_t end = graphics.find('\n', start);
      expected.push_back(ShownText(graphics.substr(start, end - start)));
      start = end + 1;
    }
    ASSERT_EQ(page.lines.size(), expected.size()) << relative;
    size_t underlined = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(page.lines[i].text, expected[i]) << relative << " line " << i + 1;
      for (const size_t at : page.lines[i].underlined) {
        ASSERT_LT(at, page.lines[i].text.size()) << relative << " line " << i + 1;
        EXPECT_NE(std::string("()'\"").find(page.lines[i].text[at]), std::string::npos)
            << relative << " line " << i + 1;
        ++underlined;
      }
    }
    // Two findings on one byte show one underline.
    EXPECT_LE(underlined, findings[relative]) << relative;
    EXPECT_GE(underlined + 2, findings[relative]) << relative;
    lines += page.lines.size();
    marked += underlined;
  }
  EXPECT_GT(pages, 9000u);
  EXPECT_GT(lines, 3000000u);
  EXPECT_GE(marked, 26u);
  EXPECT_TRUE(FileExists(out + "/index.html"));
  fs::remove_all(dir);
}

}  // namespace
