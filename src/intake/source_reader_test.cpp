#include "intake/source_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "format/graphics_format.h"
#include "format/graphics_format_testutil.h"

namespace {

using Lines = std::vector<std::pair<std::string, int>>;

// Every call's text and result up to the end of input, and one call beyond.
Lines ReadAll(const std::string& source, bool graphicsInput, size_t blockSize) {
  TextInput input;
  OpenMemoryInput(input, source);
  input.blockSize = blockSize;
  Lines lines;
  std::string line;
  int result;
  do {
    result = ReadSourceLine(input, line, graphicsInput);
    lines.emplace_back(line, result);
  } while (result != kInputEnded);
  result = ReadSourceLine(input, line, graphicsInput);
  lines.emplace_back(line, result);
  return lines;
}

struct ReaderCase {
  const char* name;
  std::string source;
  bool graphicsInput;
  Lines lines;  // every call, ending with the call after the end
};

const std::string kEnd = "";
const std::string kBar(1, kGraphicsBar);
const std::string kBarUtf8(kGraphicsBarUtf8);

const ReaderCase kReaderCases[] = {
    {"EmptySource", "", false, {{kEnd, -1}, {kEnd, -1}}},
    {"EmptyLineIsLineFeedText", "\n", false, {{"\n", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"ThreeSpacesGiveEmptyText", "   \n", false, {{"", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"FormFeedsGiveEmptyText", "\f\f\n", false, {{"", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"SpacesThenFormFeeds", "  \f\f\n", false, {{"", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"FormFeedThenTwoSpacesKeepsThem", "\f  \n", false, {{"  ", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"LeadingSpacesSkipped", "   BEGIN\n", false, {{"BEGIN", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"TabIsText", "\tBEGIN\n", false, {{"\tBEGIN", 10}, {kEnd, -1}, {kEnd, -1}}},
    // Indentation is skipped eight blanks at a time where it can be.
    {"DeepIndentationSkipped",
     std::string(19, ' ') + "x := 1;\n" + std::string(8, ' ') + " y\n",
     false,
     {{"x := 1;", 10}, {"y", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"SeventeenBlanksGiveEmptyText",
     std::string(17, ' ') + "\n",
     false,
     {{"", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"BlanksUpToTheEnd", std::string(12, ' '), false, {{kEnd, -1}, {kEnd, -1}}},
    {"BlanksThenFormFeedKeepTheRest",
     std::string(9, ' ') + "\f  a\n",
     false,
     {{"  a", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"FormFeedInsideCloses", "BE\fGIN\f\n", false, {{"BEGIN", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"TrailingSpacesKept", "x := 1;  \n", false, {{"x := 1;  ", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"LastLineWithoutLineFeed", "a\nx := 1", false, {{"a", 10}, {"x := 1", -1}, {kEnd, -1}}},
    {"CarriageReturnsVanish",
     "IF a\r\n\r\n  b\r\n",
     false,
     {{"IF a", 10}, {"\n", 10}, {"b", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"CtrlZEndsEvenWithMoreBytes",
     "a\nb\x1a"
     "c\nd\n",
     false,
     {{"a", 10}, {"b", -1}, {kEnd, -1}}},
    {"NulIsOrdinary",
     std::string("a\0b\n\0\n", 6),
     false,
     {{std::string("a\0b", 3), 10}, {std::string("\0", 1), 10}, {kEnd, -1}, {kEnd, -1}}},
    {"HighBytesStay", "x" + kBar + "y\n", false, {{"x" + kBar + "y", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"PrefixKeptWhenNotGraphics",
     GraphicsLine(12, 1, MarkerNone, "BEGIN") + "\n",
     false,
     {{"12:" + GraphicsDrawing(1, MarkerNone) + "BEGIN", 10}, {kEnd, -1}, {kEnd, -1}}},

    // A graphics file read back: number, colon, bars and marker go.
    {"GraphicsBarAndSpaces",
     GraphicsLine(12, 1, MarkerNone, "BEGIN") + "\n",
     true,
     {{"BEGIN", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsOnlyPrefix",
     "  12:" + kBar + " " + kBar + " \n",
     true,
     {{"", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsFourDigitNumber",
     GraphicsLine(1000, 0, MarkerBranch, "BEGIN") + "\n",
     true,
     {{"BEGIN", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsTextBeginsWithDigit",
     "  14:" + kBar + " 100, 200);\n",
     true,
     {{"100, 200);", 10}, {kEnd, -1}, {kEnd, -1}}},
    // A line without the writer's prefix is read as a program line: a number
    // must fill four columns, with no blank after a digit, and end in a colon.
    {"GraphicsShortNumberIsText",
     "10: x := 1\n",
     true,
     {{"10: x := 1", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsAddedLineKeepsItsNumber",
     "4: n := 5;\n",
     true,
     {{"4: n := 5;", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsAddedLineKeepsLeadingDigits",
     "  10 + x;\n",
     true,
     {{"10 + x;", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsBlankAfterDigitIsText", "  1 2: x\n", true, {{"1 2: x", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsNoDigitIsText", "    : x\n", true, {{": x", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsUnnumberedLetterStays",
     " \x82t\x82 := 1;\n",
     true,
     {{"\x82t\x82 := 1;", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsUnnumberedUtf8LetterStays",
     " \xC3\xA9t\xC3\xA9 := 1;\n",
     true,
     {{"\xC3\xA9t\xC3\xA9 := 1;", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsNumberedLetterStays",
     GraphicsLine(22, 1, MarkerNone, "\x81 := 1;") + "\n",
     true,
     {{"\x81 := 1;", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsNumberedUtf8LetterStays",
     GraphicsLine(22, 1, MarkerNone, "\xC3\xBC := 1;", 0, kUtf8Drawing) + "\n",
     true,
     {{"\xC3\xBC := 1;", 10}, {kEnd, -1}, {kEnd, -1}}},
    // Box-drawing text that is no bar or marker, in code page 437 and UTF-8.
    {"GraphicsBoxArtStays",
     GraphicsLine(23, 1, MarkerNone, "\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xBF") + "\n   \xC4\xC4\xC2\n",
     true,
     {{"\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xBF", 10}, {"\xC4\xC4\xC2", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsUtf8BoxArtStays",
     GraphicsLine(23, 1, MarkerNone, "\xE2\x94\x80\xE2\x94\x80\xE2\x94\xAC\xE2\x94\x90", 0,
                  kUtf8Drawing) +
         "\n",
     true,
     {{"\xE2\x94\x80\xE2\x94\x80\xE2\x94\xAC\xE2\x94\x90", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsEveryMarkerGoes",
     GraphicsLine(1, 0, MarkerOpen, "a") + "\n" + GraphicsLine(2, 1, MarkerBranch, "b") + "\n" +
         GraphicsLine(3, 1, MarkerClose, "c") + "\n" + GraphicsLine(4, 0, MarkerDoubleClose, "d") +
         "\n",
     true,
     {{"a", 10}, {"b", 10}, {"c", 10}, {"d", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsEveryUtf8MarkerGoes",
     GraphicsLine(1, 0, MarkerOpen, "a", 0, kUtf8Drawing) + "\n" +
         GraphicsLine(2, 1, MarkerBranch, "b", 0, kUtf8Drawing) + "\n" +
         GraphicsLine(3, 1, MarkerClose, "c", 0, kUtf8Drawing) + "\n" +
         GraphicsLine(4, 0, MarkerDoubleClose, "d", 0, kUtf8Drawing) + "\n",
     true,
     {{"a", 10}, {"b", 10}, {"c", 10}, {"d", 10}, {kEnd, -1}, {kEnd, -1}}},
    // Only whole markers go: what follows the first one is text.
    {"GraphicsPartOfAMarkerIsText",
     "   1:" + GraphicsBars(1) + std::string(MarkerDrawing(MarkerText(MarkerClose))) + "\xC4x\n",
     true,
     {{"\xC4x", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsFiveDigitNumber",
     GraphicsLine(12345, 1, MarkerClose, "x;") + "\n",
     true,
     {{"x;", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsSecondColonIsText", "  12::= x\n", true, {{":= x", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsOnlyNumberAtTheEnd", "  12:", true, {{kEnd, -1}, {kEnd, -1}}},
    {"GraphicsTextAtTheEnd", "  12:" + kBar + " x", true, {{"x", -1}, {kEnd, -1}}},
    {"GraphicsUnnumberedAtTheEnd", "  12", true, {{"12", -1}, {kEnd, -1}}},
    {"GraphicsHighBytesInTextStay",
     "   1:" + kBar + " x" + kBar + " y\n",
     true,
     {{"x" + kBar + " y", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsEmptyLine", "\n", true, {{"\n", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsFormFeedsInEveryRun",
     " \f 1\f2\f:\f " + kBar + "\f x\n",
     true,
     {{"x", 10}, {kEnd, -1}, {kEnd, -1}}},
    // Form feeds take no column of the number.
    {"GraphicsFormFeedsFillNoColumn",
     " \f\f12:" + kBar + " x\n",
     true,
     {{"12:" + kBar + " x", 10}, {kEnd, -1}, {kEnd, -1}}},
    // Up to a bar's blanks in a row a form feed still belongs to the graphic;
    // after one more it ends it (the pad), for the rest of the line.
    {"GraphicsFormFeedAfterABarsBlanks",
     "   1:" + GraphicsBars(2) + "\f  X\n",
     true,
     {{"X", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsFormFeedAfterMoreBlanks",
     "   1:" + GraphicsBars(2) + " \f  X\n",
     true,
     {{"  X", 10}, {kEnd, -1}, {kEnd, -1}}},
    {"GraphicsMoreBlanksCountForTheWholeLine",
     "   1:" + GraphicsBars(1) + " " + GraphicsBars(1) + "\f X\n",
     true,
     {{" X", 10}, {kEnd, -1}, {kEnd, -1}}},
};

TEST(ReadSourceLineTest, EdgeCases) {
  for (const ReaderCase& c : kReaderCases) {
    // Tiny blocks put every line end and form feed on a block edge too.
    for (size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, size_t{9}, kTextInputBlockSize}) {
      SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(blockSize));
      EXPECT_EQ(ReadAll(c.source, c.graphicsInput, blockSize), c.lines);
    }
  }
}

// The golden lines: a graphics line and the form feed rule as the files have
// always had them, spelt out, so that a change of the format shows here.
TEST(ReadSourceLineTest, GoldenGraphicsLines) {
  EXPECT_EQ(ReadAll("   8:\xB3   \xB3   \xDA\xC4  IF i > 1\n", true, kTextInputBlockSize),
            (Lines{{"IF i > 1", 10}, {kEnd, -1}, {kEnd, -1}}));
  EXPECT_EQ(ReadAll("   1:\xB3   \f  X\n", true, kTextInputBlockSize),
            (Lines{{"X", 10}, {kEnd, -1}, {kEnd, -1}}));
  EXPECT_EQ(ReadAll("   1:\xB3    \f  X\n", true, kTextInputBlockSize),
            (Lines{{"  X", 10}, {kEnd, -1}, {kEnd, -1}}));
}

// Every line AppendSourceLines gives, batch after batch of up to `bytes`, in
// a text block reserved as `room`; with one call beyond the end, as ReadAll.
Lines ReadInBatches(const std::string& source, bool graphicsInput, size_t blockSize, size_t bytes,
                    size_t room) {
  TextInput input;
  OpenMemoryInput(input, source);
  input.blockSize = blockSize;
  Lines lines;
  int result;
  do {
    std::string text;
    text.reserve(room);
    std::vector<size_t> ends;
    result = AppendSourceLines(input, text, ends, bytes, graphicsInput);
    EXPECT_EQ(text.size(), ends.back());
    size_t start = 0;
    for (size_t end : ends) {
      lines.emplace_back(text.substr(start, end - start), kLineEnded);
      start = end;
    }
  } while (result != kInputEnded);
  lines.back().second = kInputEnded;
  lines.emplace_back(kEnd, kInputEnded);
  return lines;
}

// Lines of every kind the reader treats apart, many times over, so that
// blocks and batches end everywhere among them.
std::string MixedSource(bool graphicsInput) {
  const std::string kinds[] = {
      "\n",
      "   BEGIN\n",
      std::string(17, ' ') + "x := y + 1;  { a comment long enough for a few words }\n",
      "\f\n",
      "  \f  a\fb\n",
      "\tIF a THEN\n",
      "   \n",
      std::string(5000, 'z') + "\n",
      "x" + kBar + "y\n",
      "  12:" + kBar + "\xc4  \f  WRITELN(1);\n",
      GraphicsLine(1000, 0, MarkerBranch, "100, 200);") + "\n",
      "END;\n",
      std::string(300, ' ') + "deep;\n",
  };
  std::string source = graphicsInput ? "" : "program p;\n";
  for (int i = 0; i < 300; ++i) source += kinds[(i * 7 + i / 12) % std::size(kinds)];
  return source + "END.";
}

TEST(AppendSourceLinesTest, GivesTheLinesReadSourceLineGives) {
  for (const ReaderCase& c : kReaderCases) {
    for (size_t blockSize : {size_t{1}, size_t{3}, size_t{9}, kTextInputBlockSize}) {
      for (size_t room : {size_t{0}, size_t{20}, size_t{4096}}) {
        SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(blockSize) + " room " +
                     std::to_string(room));
        EXPECT_EQ(ReadInBatches(c.source, c.graphicsInput, blockSize, 16, room), c.lines);
      }
    }
  }
  for (bool graphicsInput : {false, true}) {
    const std::string source = MixedSource(graphicsInput);
    const Lines expected = ReadAll(source, graphicsInput, kTextInputBlockSize);
    for (size_t blockSize :
         {size_t{1}, size_t{7}, size_t{64}, size_t{1000}, size_t{4096}, kTextInputBlockSize}) {
      for (size_t bytes : {size_t{1}, size_t{100}, size_t{1} << 18}) {
        SCOPED_TRACE("mixed, graphics " + std::to_string(graphicsInput) + " block " +
                     std::to_string(blockSize) + " bytes " + std::to_string(bytes));
        EXPECT_EQ(ReadInBatches(source, graphicsInput, blockSize, bytes, bytes + 4096), expected);
      }
    }
  }
}

TEST(AppendSourceLinesTest, BlockEdgeAnywhereInALine) {
  // Each block size puts the edges elsewhere: on every byte of these lines in
  // one size or another, among them the form feeds, the line feeds and the
  // eight bytes before each line feed.
  for (bool graphicsInput : {false, true}) {
    const std::string source = "  12:" + kBar + "  IF a THEN\n\n   b := 1;\f\n\f  x\n" +
                               "      WRITELN('a long line of text');\n" + "  13:" + kBar +
                               "\xc4  END;\n\f\n";
    const Lines expected = ReadAll(source, graphicsInput, kTextInputBlockSize);
    for (size_t blockSize = 9; blockSize <= source.size(); ++blockSize) {
      SCOPED_TRACE("graphics " + std::to_string(graphicsInput) + " block " +
                   std::to_string(blockSize));
      EXPECT_EQ(ReadInBatches(source, graphicsInput, blockSize, 1 << 18, 4096), expected);
    }
  }
}

// The places noted with the lines put each text back where it stood in its
// physical line: after its lead, with its form feeds where they were left
// out. An empty line's text is made, and stands nowhere.
TEST(AppendSourceLinesTest, PlacesPutEachTextBackInItsPhysicalLine) {
  for (bool graphicsInput : {false, true}) {
    const std::string source = MixedSource(graphicsInput);
    std::vector<std::string> physical(1);
    for (char c : source) {
      if (c == '\n')
        physical.emplace_back();
      else
        physical.back() += c;
    }
    for (size_t blockSize : {size_t{1}, size_t{7}, size_t{64}, size_t{4096}, kTextInputBlockSize}) {
      for (size_t bytes : {size_t{1}, size_t{100}, size_t{1} << 18}) {
        SCOPED_TRACE("graphics " + std::to_string(graphicsInput) + " block " +
                     std::to_string(blockSize) + " bytes " + std::to_string(bytes));
        TextInput input;
        OpenMemoryInput(input, source);
        input.blockSize = blockSize;
        size_t line = 0;
        int result;
        do {
          std::string text;
          text.reserve(bytes + 4096);
          std::vector<size_t> ends;
          LinePlaces places;
          result = AppendSourceLines(input, text, ends, bytes, graphicsInput, &places);
          ASSERT_EQ(places.leads.size(), ends.size());
          PlaceCursor cursor;
          size_t start = 0;
          for (size_t i = 0; i < ends.size(); ++i, ++line) {
            std::string placed = text.substr(start, ends[i] - start);
            start = ends[i];
            const TextPlace place = NextTextPlace(places, cursor);
            for (size_t k = place.formFeeds.size(); k-- > 0;)
              placed.insert(place.formFeeds[k], 1, '\f');
            if (placed == "\n") placed.clear();
            ASSERT_LT(line, physical.size());
            const size_t lead = static_cast<size_t>(place.lead);
            ASSERT_LE(lead, physical[line].size());
            EXPECT_EQ(physical[line].substr(lead), placed) << "line " << line + 1;
          }
          EXPECT_EQ(cursor.longLead, places.longLeads.size());
          EXPECT_EQ(cursor.formFeed, places.formFeedLines.size());
        } while (result != kInputEnded);
        EXPECT_EQ(line, physical.size());
      }
    }
  }
}

TEST(ReadSourceLineTest, LineOfAnyLengthIsWhole) {
  std::string text(3 * kTextInputBlockSize + 17, 'x');
  text[100] = '\f';
  std::string expected = text;
  expected.erase(100, 1);
  EXPECT_EQ(ReadAll("  " + text + "\nEND.\n", false, kTextInputBlockSize),
            (Lines{{expected, 10}, {"END.", 10}, {kEnd, -1}, {kEnd, -1}}));
}

TEST(ReadSourceLineTest, OverwritesTheBuffer) {
  TextInput input;
  OpenMemoryInput(input, "b\n");
  std::string line = "left over";
  EXPECT_EQ(ReadSourceLine(input, line, false), 10);
  EXPECT_EQ(line, "b");
}

}  // namespace
