// The graphics format's level width is known to format/graphics_format.h
// alone. CMake builds this test over the engine compiled again with every
// level a column wider than the programs draw it (ventrix_level_width_tests,
// VENTRIX_GRAPHICS_LEVELS_WIDER=1): the graphics files must still read back
// as the texts they show, hand-edited ones too, and the other two files must
// not change at all.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "format/graphics_format.h"
#include "intake/line_store.h"
#include "tests/pipeline_check.h"

namespace {

static_assert(VENTRIX_GRAPHICS_LEVELS_WIDER == 1, "this test is built with wider levels");

std::string ReadSourceFile(const std::string& name) {
  std::ifstream in(std::string(VENTRIX_SOURCE_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A graphics file as a hand edit may leave it: a form feed after the blanks
// of every level drawn, which still belongs to the drawing.
std::string WithFormFeedsAfterEachLevel(std::string_view graphics) {
  const std::string level = kGraphicsBar + std::string(kGraphicsLevelWidth - 1, ' ');
  std::string edited;
  for (size_t at = 0; at < graphics.size();) {
    size_t end = graphics.find('\n', at);
    end = end == std::string_view::npos ? graphics.size() : end + 1;
    const std::string_view line = graphics.substr(at, end - at);
    size_t pos = line.find(kGraphicsNumberEnd) + 1;
    edited.append(line.substr(0, pos));
    while (line.substr(pos).starts_with(level)) {
      edited.append(level).push_back('\f');
      pos += level.size();
    }
    edited.append(line.substr(pos));
    at = end;
  }
  return edited;
}

// The texts a graphics file shows, as a plain source: each stored text as the
// reader gives it back, one a line; a line of one blank where it gives no
// text, as the reader of a source does for such a line.
std::string TextsShown(const LineStore& store) {
  std::string source;
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    const std::string text = ExpectedReadBack(StoredLine(store, i));
    source += text.empty() ? " " : text;
    source += '\n';
  }
  return source;
}

struct Fixture {
  const char* name;  // under the source tree
  const char* expanded = nullptr;
  const char* stripped = nullptr;
  const char* graphics = nullptr;  // as the programs draw it, a column a level narrower
};

const Fixture kFixtures[] = {
    {"examples/demo.pas", "examples/DEMO.EXP", "examples/DEMO.STR", "examples/DEMO.GRA"},
    {"examples/drift.pas", nullptr, nullptr, "examples/DRIFT.GRA"},
    // CASE labels, IF lines cut and joined, empty lines, box-drawing text.
    {"tests/testdata/compiler/democase.pas"},
    {"tests/testdata/compiler/demoloop.pas"},
    {"tests/testdata/compiler/ifrules.pas"},
    {"tests/testdata/compiler/shapes.pp"},
    {"tests/testdata/compiler/bom.pas"},
};

void CheckReadingBack(const std::string& source, const Fixture* fixture) {
  EXPECT_EQ(CheckWholePipeline(source), std::vector<std::string>());
  PipelineRun first, second, shown, edited;
  RunPipeline(source, false, first);
  RunPipeline(first.graphics, true, second);
  RunPipeline(TextsShown(first.store), false, shown);
  EXPECT_EQ(second.expanded, shown.expanded);
  EXPECT_EQ(second.stripped, shown.stripped);
  EXPECT_EQ(second.graphics, shown.graphics);
  RunPipeline(WithFormFeedsAfterEachLevel(first.graphics), true, edited);
  EXPECT_EQ(edited.expanded, second.expanded);
  EXPECT_EQ(edited.stripped, second.stripped);
  if (fixture == nullptr) return;
  // The shipped programs' files: the same expanded and stripped files, from
  // the source and read back; a graphics file that differs in blanks alone.
  if (fixture->expanded != nullptr) {
    const std::string expanded = ReadSourceFile(fixture->expanded);
    ASSERT_FALSE(expanded.empty()) << fixture->expanded;
    EXPECT_EQ(first.expanded, expanded);
    EXPECT_EQ(second.expanded, expanded);
  }
  if (fixture->stripped != nullptr) {
    const std::string stripped = ReadSourceFile(fixture->stripped);
    ASSERT_FALSE(stripped.empty()) << fixture->stripped;
    EXPECT_EQ(first.stripped, stripped);
    EXPECT_EQ(second.stripped, stripped);
  }
  if (fixture->graphics != nullptr) {
    const std::string graphics = ReadSourceFile(fixture->graphics);
    ASSERT_FALSE(graphics.empty()) << fixture->graphics;
    EXPECT_NE(first.graphics, graphics);
    EXPECT_EQ(NonBlankBytes(first.graphics), NonBlankBytes(graphics));
    EXPECT_EQ(second.expanded, first.expanded);
    EXPECT_EQ(second.stripped, first.stripped);
  }
}

TEST(GraphicsLevelsWider, TheWorkedExamplesAndFixturesReadBack) {
  for (const Fixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    const std::string source = ReadSourceFile(fixture.name);
    ASSERT_FALSE(source.empty());
    CheckReadingBack(source, &fixture);
  }
}

// Deeper than the fifty levels drawn, back below zero, and the wide pad of a
// CASE label.
TEST(GraphicsLevelsWider, DriftAndWidePadsReadBack) {
  std::string drift;
  for (int i = 0; i < 60; ++i) drift += "BEGIN\n";
  drift += "x := 1;\n";
  for (int i = 0; i < 65; ++i) drift += "END;\n";
  drift += "IF a THEN\nBEGIN\n  y := 2;\nEND\nELSE z := 3;\n";
  SCOPED_TRACE("drift");
  CheckReadingBack(drift, nullptr);
  SCOPED_TRACE("wide pad");
  CheckReadingBack(
      "CASE n OF\n  1: a;\n  " + std::string(40, 'x') + ": BEGIN\n    IF a THEN b;\n  END;\nEND;\n",
      nullptr);
}

}  // namespace
