#include "intake/line_origins.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "intake/read_ahead.h"
#include "intake/read_phase.h"
#include "intake/read_phase_testutil.h"
#include "intake/source_reader.h"

namespace {

struct Read {
  std::vector<std::string> stored;
  LineOrigins origins;
  LineStore store;
  Read() = default;
  Read(const Read&) = delete;
  ~Read() { ReleaseLineStore(store); }
};

// The read phase over the source with origins asked for, on `processors`
// (0: all there are), with the checks on or off.
void ReadWithOrigins(Read& read, const std::string& source, int processors, bool checks,
                     bool graphicsInput = false) {
  TextInput input;
  OpenMemoryInput(input, source);
  CreateLineStore(read.store);
  BalanceCheck check;
  check.switches = {true, true, true};
  ReadPhaseOptions options;
  options.check = checks ? &check : nullptr;
  options.processors = processors;
  options.origins = &read.origins;
  RunReadPhase(input, graphicsInput, read.store, options);
  for (size_t i = 0; i < StoredLineCount(read.store); ++i)
    read.stored.emplace_back(StoredLine(read.store, i));
}

// Each physical line's text and place, as the reader gives them.
struct PhysicalLines {
  std::vector<std::string> texts;
  LinePlaces places;
};

PhysicalLines ReadPhysicalLines(const std::string& source, bool graphicsInput = false) {
  PhysicalLines lines;
  TextInput input;
  OpenMemoryInput(input, source);
  for (;;) {
    std::string text;
    const int result = AppendSourceLine(input, text, graphicsInput, &lines.places);
    if (result == kInputEnded && text.empty()) {
      lines.places.leads.pop_back();
      break;
    }
    lines.texts.push_back(text);
    if (result == kInputEnded) break;
  }
  return lines;
}

TEST(LineOriginsTest, EachStoredLineOfTheWorkedExampleKnowsItsSourceLine) {
  // Stored line 7 is the rest of line 6's ELSE, 10 the rest of line 8 cut
  // after IF, 12 line 10 joined with line 11, 18 the tail of line 16.
  const std::vector<uint64_t> firstLines = {1,  2,  3,  4,  5,  6,  6,  7,  8,  8,  9,
                                            10, 12, 13, 14, 15, 16, 16, 17, 18, 19, 20,
                                            21, 22, 23, 24, 25, 26, 27, 28, 29};
  for (const int processors : {1, 0}) {
    for (const bool checks : {false, true}) {
      SCOPED_TRACE(processors * 10 + checks);
      Read read;
      ReadWithOrigins(read, kWorkedSource, processors, checks);
      ASSERT_EQ(read.stored.size(), 31u);
      EXPECT_EQ(read.origins.firstLines, firstLines);
      EXPECT_EQ(read.origins.placesKept, checks);
      const SourcePlace starts[] = {
          StoredLineStart(read.origins, 6), StoredLineStart(read.origins, 9),
          StoredLineStart(read.origins, 17), StoredLineStart(read.origins, 11),
          StoredLineStart(read.origins, 4)};
      const SourcePlace expected[] = {{6, 5}, {8, 3}, {16, 14}, {10, 0}, {5, 0}};
      for (size_t i = 0; i < std::size(starts); ++i) {
        EXPECT_EQ(starts[i].line, expected[i].line) << i;
        EXPECT_EQ(starts[i].offset, expected[i].offset) << i;
      }
      if (!checks) continue;
      // The BEGIN of line 11 (column 3) stands in stored line 12 after
      // "IF ok THEN" and the blank of the join; the n of line 6's ELSE rest
      // (column 8) begins stored line 7.
      const StoredPlace begin = StoredPlaceOfByte(read.origins, read.store, 11, 3);
      ASSERT_TRUE(begin.found);
      EXPECT_EQ(begin.line, 11u);
      EXPECT_EQ(begin.offset, 11u);
      const StoredPlace rest = StoredPlaceOfByte(read.origins, read.store, 6, 8);
      ASSERT_TRUE(rest.found);
      EXPECT_EQ(rest.line, 6u);
      EXPECT_EQ(rest.offset, 0u);
      // A blank the reader skipped is in no stored line.
      EXPECT_FALSE(StoredPlaceOfByte(read.origins, read.store, 6, 1).found);
    }
  }
}

// Every byte of every physical line's text that a stored line holds is found
// there by StoredPlaceOfByte, and each piece's bytes are its line's bytes.
void ExpectEveryByteFound(const std::string& source, const Read& read, bool graphicsInput = false) {
  const PhysicalLines lines = ReadPhysicalLines(source, graphicsInput);
  const LineOrigins& origins = read.origins;
  // The read-ahead counts the empty text after the last line end as a line.
  ASSERT_GE(origins.places.leads.size(), lines.texts.size());
  ASSERT_LE(origins.places.leads.size(), lines.texts.size() + 1);
  for (size_t s = 0; s < read.stored.size(); ++s) {
    const SourcePlace start = StoredLineStart(origins, s);
    ASSERT_GE(start.line, 1u);
    ASSERT_LE(start.line, lines.texts.size());
    EXPECT_EQ(origins.firstLines[s], start.line);
    // The first piece's first byte is its line's.
    const std::string& text = lines.texts[start.line - 1];
    if (text == "\n") continue;
    ASSERT_LT(start.offset, text.size()) << s;
  }
  for (size_t l = 0; l < lines.texts.size(); ++l) {
    const std::string& text = lines.texts[l];
    if (text == "\n") continue;
    const TextPlace place = PlaceOfLine(lines.places, l);
    size_t kept = text.size();
    while (kept > 0 && (text[kept - 1] == ' ' || text[kept - 1] == '\t')) --kept;
    for (size_t t = 0; t < kept; ++t) {
      if (text[t] == ' ' || text[t] == '\t') continue;
      const int64_t column = PhysicalColumn(place, static_cast<int64_t>(t) + 1);
      const StoredPlace at = StoredPlaceOfByte(origins, read.store, l + 1, column);
      ASSERT_TRUE(at.found) << "line " << l + 1 << " byte " << t;
      ASSERT_EQ(read.stored[at.line][at.offset], text[t]) << "line " << l + 1 << " byte " << t;
    }
  }
}

TEST(LineOriginsTest, EveryByteOfRandomSourcesIsFoundInItsStoredLine) {
  // Lines made of the pieces that shaping acts on: IF, ELSE, THEN and BEGIN
  // lines that are cut and joined, comments, literals, leading blanks and
  // form feeds, blank lines.
  const char* pieces[] = {"IF a ",  "THEN ", "BEGIN ", "ELSE ", "x := (1); ", "'s' ",
                          "{ c } ", "  ",    "\f",     "b",     "c",          ";",
                          "END;",   "\n",    "\n",     "\n",    "\t"};
  std::mt19937 random(28);
  for (int round = 0; round < 300; ++round) {
    std::string source;
    const int count = 5 + static_cast<int>(random() % 120);
    for (int i = 0; i < count; ++i) source += pieces[random() % std::size(pieces)];
    for (const int processors : {1, 0}) {
      SCOPED_TRACE(source);
      Read read;
      ReadWithOrigins(read, source, processors, true);
      ExpectEveryByteFound(source, read);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(LineOriginsTest, ABatchEdgeAnywhereGivesTheSameOrigins) {
  // Plain lines ahead of the worked example, so that the first batch of the
  // read-ahead ends after each of its lines in turn, inside the lines an IF
  // line takes too.
  Read alone;
  ReadWithOrigins(alone, kWorkedSource, 0, true);
  const PhysicalLines lines = ReadPhysicalLines(kWorkedSource);
  size_t textBefore = 0;
  for (const std::string& text : lines.texts) {
    textBefore += text.size();
    const size_t padding = kFirstBatchBytes - textBefore;
    std::string source;
    size_t paddingLines = 0;
    for (size_t bytes = 0; bytes < padding; bytes += 2, ++paddingLines) source += "x;\n";
    source += kWorkedSource;
    for (const int processors : {1, 0}) {
      SCOPED_TRACE(textBefore);
      Read read;
      ReadWithOrigins(read, source, processors, true);
      ASSERT_EQ(read.stored.size(), paddingLines + alone.stored.size());
      for (size_t s = 0; s < alone.stored.size(); ++s) {
        const SourcePlace a = StoredLineStart(alone.origins, s);
        const SourcePlace b = StoredLineStart(read.origins, paddingLines + s);
        EXPECT_EQ(b.line, a.line + paddingLines) << s;
        EXPECT_EQ(b.offset, a.offset) << s;
      }
      ExpectEveryByteFound(source, read);
    }
  }
}

TEST(LineOriginsTest, AGraphicsFileReadBackPointsIntoItsOwnLines) {
  const std::string source =
      "   1: IF b\n"
      "   2:\xDA\xC4  THEN BEGIN\n"
      "\f   3:\xB3    x := (1;\n";
  Read read;
  ReadWithOrigins(read, source, 1, true, true);
  EXPECT_EQ(read.stored, (std::vector<std::string>{"IF b THEN BEGIN", "x := (1;"}));
  EXPECT_EQ(read.origins.firstLines, (std::vector<uint64_t>{1, 3}));
  // The ( of line 3 stands at column 17, after a form feed.
  const StoredPlace paren = StoredPlaceOfByte(read.origins, read.store, 3, 17);
  ASSERT_TRUE(paren.found);
  EXPECT_EQ(read.stored[paren.line][paren.offset], '(');
  ExpectEveryByteFound(source, read, true);
}

TEST(LineOriginsTest, TextColumnTakesBackWhatPhysicalColumnAdds) {
  const size_t formFeeds[] = {0, 0, 3, 7};
  const TextPlace place{5, formFeeds};
  for (int64_t t = 1; t < 20; ++t) EXPECT_EQ(TextColumn(place, PhysicalColumn(place, t)), t) << t;
  EXPECT_LE(TextColumn(place, 3), 0);
}

}  // namespace
