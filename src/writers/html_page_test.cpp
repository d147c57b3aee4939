// GCC 12 warns of std::regex's own innards under the sanitizers
// (-Wmaybe-uninitialized inside std::function); nothing of this file's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "writers/html_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "intake/line_origins.h"
#include "intake/read_phase.h"
#include "writers/graphics_file.h"
#include "writers/html_page_testutil.h"
#include "writers/laid_out_file.h"
#include "writers/sha256.h"

namespace {

// A source read as a conversion reads it for a page: its store, the origins
// of its lines and its findings.
struct ReadSource {
  LineStore store;
  LineOrigins origins;
  std::vector<BalanceFinding> findings;
  int64_t readingStackFull = 0;
  explicit ReadSource(const std::string& bytes, bool checks = false, bool graphicsInput = false) {
    TextInput input;
    OpenMemoryInput(input, bytes);
    CreateLineStore(store);
    BalanceCheck check;
    check.switches = {checks, checks, checks};
    BlockStack caseStack;
    ReadPhaseOptions options;
    options.check = checks ? &check : nullptr;
    options.caseStack = &caseStack;
    options.origins = &origins;
    RunReadPhase(input, graphicsInput, store, options);
    findings = check.findings;
    readingStackFull = caseStack.fullPushes;
  }
  ~ReadSource() { ReleaseLineStore(store); }
  ReadSource(const ReadSource&) = delete;

  HtmlPageSource Page(std::string_view name = "src/demo.pas") const {
    HtmlPageSource source;
    source.store = &store;
    source.origins = &origins;
    source.sourceName = name;
    source.findings = &findings;
    source.readingStackFull = readingStackFull;
    return source;
  }
};

std::vector<std::string> Utf8GraphicsLines(const LineStore& store) {
  std::string text;
  AppendLaidOutText(text, store, AppendGraphicsLineUtf8);
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

constexpr const char* kDemo =
    "PROGRAM Demo;\nTYPE\n  Point = RECORD\n    x, y : INTEGER;\n  END;\nVAR\n  p : Point;\n"
    "  i, n : INTEGER;\nBEGIN\n  n := 0;\n  p.x := 3;\n  p.y := 4;\n  FOR i := 1 TO 5 DO\n"
    "  BEGIN\n    IF i > 1 THEN BEGIN\n      n := n + i;\n      WRITELN(n);\n    END\n    ELSE\n"
    "      n := 1;\n    CASE i OF\n      1: n := n * 2;\n      2, 3: BEGIN\n        n := n - 1;\n"
    "      END;\n    END;\n  END;\n  WHILE n > 10 DO\n    n := n - 3;\n  REPEAT\n    n := n + 1\n"
    "  UNTIL n >= 12;\n  IF p.x < p.y THEN  { a comment here keeps the block apart }\n  BEGIN\n"
    "    WRITELN('x is smaller');\n  END;\n  WRITELN(n);\nEND.\n";

// Sources whose pages must show each graphics line as it is.
struct PageCase {
  const char* name;
  std::string source;
  bool graphicsInput = false;
};

std::string DeepSource() {
  std::string source;
  for (int i = 0; i < 60; ++i) source += "BEGIN\n";
  for (int i = 0; i < 60; ++i) source += "END;\n";
  return source;
}

const PageCase kPageCases[] = {
    {"WorkedExample", kDemo},
    {"ShapedLines", "IF a\nTHEN BEGIN\nx := 1;\nEND\nELSE y := 2;\nIF b THEN c := (1;\n"},
    {"Hostile",
     "x := '</script><script>alert(1)</script>';\n<img src=x onerror=alert(2)>\n"
     "{ <!-- & &amp; \" ' --> }\n<style>p{}</style>\n"},
    {"NotUtf8",
     std::string("s := '\xE9t\xE9';\nt := '\xC3\xA9';\nu := '\xED\xA0\x80\xF4\x90\x80\x80';\n"
                 "v := '\xE2\x94';\nw := '\xC0\xAF\xFF';\n")},
    {"Controls", std::string("a := 1;\x01\x1B\x7F\tb;\nc := '\0';\n", 24)},
    {"OddCharacters",
     "s := 'a\xE2\x80\xA8"
     "b';\nt := '\xE2\x80\xAE"
     "cba';\nu := '\xEF\xBB\xBF\xC2\x85';\n"},
    {"EmptyLines", "\n\nBEGIN\n\nEND.\n"},
    {"Deep", DeepSource()},
    {"GraphicsReadBack", "   1: IF b\n   2:\xDA\xC4  THEN BEGIN\n   3:\xB3    x := 1;\n", true},
};

TEST(HtmlPageTest, EveryLineShowsItsUtf8GraphicsLineAndItsSourceLine) {
  for (const PageCase& c : kPageCases) {
    SCOPED_TRACE(c.name);
    ReadSource read(c.source, false, c.graphicsInput);
    HtmlPageFacts facts;
    const ParsedPage page = ParsePage(HtmlPageText(read.Page(), &facts));
    ASSERT_TRUE(page.whole);
    const std::vector<std::string> graphics = Utf8GraphicsLines(read.store);
    ASSERT_EQ(page.lines.size(), graphics.size());
    EXPECT_EQ(facts.storedLines, graphics.size());
    for (size_t i = 0; i < graphics.size(); ++i) {
      EXPECT_EQ(page.lines[i].text, ShownText(graphics[i])) << i;
      EXPECT_EQ(page.lines[i].attributes.at("data-s"), std::to_string(read.origins.firstLines[i]))
          << i;
    }
  }
}

TEST(HtmlPageTest, ShownTextKeepsUtf8AndShowsEveryOtherByteAsItsCodePage437Character) {
  struct TextCase {
    std::string bytes;
    std::string shown;
  };
  const TextCase cases[] = {
      {"a < b & c > \"d\"", "a &lt; b &amp; c > \"d\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                                // well-formed
      {"\xE9", "\xCE\x98"},                                          // 0xE9 is Θ
      {"\xC3", "\xE2\x94\x9C"},                                      // cut short: ├
      {"\xC0\xAF", "\xE2\x94\x94\xC2\xBB"},                          // overlong: └»
      {"\xED\xA0\x80", "\xCF\x86\xC3\xA1\xC3\x87"},                  // surrogate: φáÇ
      {"\xF4\x90\x80\x80", "\xE2\x8C\xA0\xC3\x89\xC3\x87\xC3\x87"},  // past U+10FFFF: ⌠ÉÇÇ
      {std::string("\0", 1), "\xE2\x90\x80"},                        // NUL: ␀
      {"\x01\x1B\x7F\t", "\xE2\x98\xBA\xE2\x86\x90\xE2\x8C\x82\t"},  // ☺←⌂, the tab kept
      {"\xE2\x80\xAE", "<i title=U+202E>\xE2\x80\xAE</i>"},          // an override, wrapped
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                      // beyond the first plane
  };
  for (const TextCase& c : cases) {
    std::string out;
    AppendPageText(out, c.bytes);
    EXPECT_EQ(out, c.shown) << c.bytes;
  }
  std::string attribute;
  AppendPageText(attribute, "\"a\" <b> & c", true);
  EXPECT_EQ(attribute, "&quot;a&quot; &lt;b&gt; &amp; c");
}

TEST(HtmlPageTest, NoSourceAddsMarkupOrScript) {
  ReadSource read(kPageCases[2].source, true);
  const std::string text = HtmlPageText(read.Page("<script>alert(3)</script>.pas"));
  const ParsedPage page = ParsePage(text);
  // One script and one style sheet, each the page's own and allowed by its
  // hash; no style or event attribute; no tag from the source.
  EXPECT_EQ(page.script, PageScript());
  EXPECT_EQ(page.style, PageStyle());
  EXPECT_EQ(page.policy, PagePolicy());
  EXPECT_NE(page.policy.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(page.policy.find("script-src '" + PolicyHash(page.script) + "'"), std::string::npos);
  EXPECT_NE(page.policy.find("style-src '" + PolicyHash(page.style) + "'"), std::string::npos);
  size_t scripts = 0;
  for (size_t at = text.find("<script"); at != std::string::npos; at = text.find("<script", at + 1))
    ++scripts;
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(text.find("<img"), std::string::npos);
  EXPECT_EQ(text.find("<!--"), std::string::npos);
  EXPECT_EQ(text.find("<style>p{}"), std::string::npos);
  // Every tag outside the script and the style sheet: none has an attribute
  // that styles or handles an event.
  std::string outside = text;
  for (const std::string_view inner : {PageScript(), PageStyle()})
    outside.erase(outside.find(inner), inner.size());
  const std::regex tag(R"(<[a-zA-Z][^>]*>)");
  const std::regex attribute(R"([\s"'](style|on[a-z]+)\s*=)", std::regex::icase);
  size_t tags = 0;
  for (auto it = std::sregex_iterator(outside.begin(), outside.end(), tag);
       it != std::sregex_iterator(); ++it, ++tags)
    EXPECT_FALSE(std::regex_search(it->str(), attribute)) << it->str();
  EXPECT_GT(tags, 10u);
}

double Luminance(uint32_t colour) {
  double sum = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = ((colour >> (16 - 8 * i)) & 0xFF) / 255.0;
    sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}

double Contrast(uint32_t a, uint32_t b) {
  const double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(HtmlPageTest, EveryBarColourStandsOutOfItsSchemesBackgroundAtLeastThreeToOne) {
  for (const uint32_t colour : kLightBarColours)
    EXPECT_GE(Contrast(colour, kLightBackground), 3.0) << std::hex << colour;
  for (const uint32_t colour : kDarkBarColours)
    EXPECT_GE(Contrast(colour, kDarkBackground), 3.0) << std::hex << colour;
  // The style sheet draws with them, in both schemes.
  const std::string style(PageStyle());
  EXPECT_NE(style.find("--c0: #0072b2"), std::string::npos);
  EXPECT_NE(style.find("prefers-color-scheme: dark"), std::string::npos);
  EXPECT_NE(style.find("@media print"), std::string::npos);
}

// The folds of a page as (opening line, its lines), lines from 1.
std::vector<std::pair<size_t, std::vector<size_t>>> Folds(const ParsedPage& page) {
  std::vector<std::pair<size_t, std::vector<size_t>>> folds;
  for (const PageFold& fold : page.folds) {
    std::vector<size_t> lines;
    for (const size_t line : fold.lines) lines.push_back(line + 1);
    folds.emplace_back(fold.opener + 1, lines);
    EXPECT_TRUE(page.lines[fold.opener].control) << fold.opener;
  }
  return folds;
}

std::vector<size_t> Range(size_t first, size_t last) {
  std::vector<size_t> lines;
  for (size_t i = first; i <= last; ++i) lines.push_back(i);
  return lines;
}

TEST(HtmlPageTest, FoldsFollowTheBars) {
  ReadSource demo(kDemo);
  const ParsedPage page = ParsePage(HtmlPageText(demo.Page()));
  // TYPE (2) opens nothing its bar runs beside: RECORD opens at its column.
  // The WHILE of 28 takes the close of 38 in its column (the drift the README
  // shows), BEGIN 34 ends with the ┴ of 36, and 9 and 14 are never closed:
  // they fold to the end.
  const std::vector<std::pair<size_t, std::vector<size_t>>> expected = {
      {3, {4, 5}},        {6, {7, 8}},         {9, Range(10, 38)}, {14, Range(15, 38)},
      {15, {16, 17, 18}}, {21, Range(22, 27)}, {23, {24, 25}},     {28, Range(29, 38)},
      {30, {31, 32}},     {33, {34, 35, 36}},  {34, {35, 36}},
  };
  EXPECT_EQ(Folds(page), expected);
  size_t controls = 0;
  for (const PageLine& line : page.lines) controls += line.control;
  EXPECT_EQ(controls, expected.size());
}

TEST(HtmlPageTest, ABlockBesideAnotherEndsItsFoldAndADeepDriftFoldsAsItDraws) {
  // Two blocks at one column: the second's opening line ends the first fold.
  ReadSource beside("BEGIN\nx;\nEND;\nBEGIN\ny;\nEND;\n");
  EXPECT_EQ(Folds(ParsePage(HtmlPageText(beside.Page()))),
            (std::vector<std::pair<size_t, std::vector<size_t>>>{{1, {2, 3}}, {4, {5, 6}}}));
  // Past 50 levels the bars stop at 50 and the markers stand after them: the
  // folds follow what is drawn. Lines 50 to 58 (from 0) open at the column
  // the next line opens at too; line 59's fold takes the first END, drawn
  // closing at that column.
  ReadSource deep(DeepSource());
  const ParsedPage page = ParsePage(HtmlPageText(deep.Page()));
  ASSERT_EQ(page.lines.size(), 120u);
  ASSERT_EQ(page.folds.size(), 51u);
  for (size_t k = 0; k < 50; ++k) {
    // Line k opens level k; its fold ends with the END drawn closing it.
    EXPECT_EQ(page.folds[k].opener, k);
    EXPECT_EQ(page.folds[k].lines.front(), k + 1);
    EXPECT_EQ(page.folds[k].lines.back(), 119 - k);
  }
  EXPECT_EQ(page.folds[50].opener, 59u);
  EXPECT_EQ(page.folds[50].lines, std::vector<size_t>{60});
}

TEST(HtmlPageTest, FindingsAreUnderlinedWhereTheirBytesWentAndListedWithLinks) {
  // A finding on a plain line, one on a line joined to an IF line (the BEGIN
  // line's parenthesis), one on the tail of a cut IF line.
  const std::string source =
      "x := (1;\n"
      "IF a\n"
      "  THEN BEGIN y := (2;\n"
      "IF b THEN z := 'open\n"
      "END;\n";
  ReadSource read(source, true);
  ASSERT_EQ(read.findings.size(), 3u);
  const std::string text = HtmlPageText(read.Page());
  const ParsedPage page = ParsePage(text);
  std::vector<std::pair<size_t, char>> underlined;
  for (size_t i = 0; i < page.lines.size(); ++i)
    for (const size_t at : page.lines[i].underlined) {
      // The byte underlined, counted in the shown text after the drawing.
      const std::string& shown = page.lines[i].text;
      underlined.emplace_back(i + 1, shown[at]);
      EXPECT_FALSE(page.lines[i].message.empty()) << i;
      std::string id = "L";
      id += std::to_string(i + 1);
      EXPECT_EQ(page.lines[i].attributes.at("id"), id);
    }
  // Stored lines: "x := (1;", "IF a THEN BEGIN y := (2;" cut after BEGIN or
  // not, "IF b THEN ", "z := 'open", "END;".
  std::vector<char> bytes;
  for (const auto& [line, byte] : underlined) bytes.push_back(byte);
  EXPECT_EQ(bytes, (std::vector<char>{'(', '(', '\''}));
  EXPECT_EQ(underlined[0].first, 1u);
  EXPECT_EQ(page.lines[underlined[0].first - 1].message, "Error with parenthesis");
  // The list at the top links each to its graphics line.
  for (const auto& [line, byte] : underlined)
    EXPECT_NE(text.find("<a href=\"#L" + std::to_string(line) + "\">Source line"),
              std::string::npos)
        << line;
  EXPECT_NE(text.find("Source line 4, column 16</a>: Error with single inverted commas"),
            std::string::npos);
}

TEST(HtmlPageTest, TheStackFullCountLinksToTheLineWhereTheStackFirstFilled) {
  ReadSource deep(DeepSource());
  HtmlPageFacts facts;
  const std::string text = HtmlPageText(deep.Page(), &facts);
  EXPECT_EQ(facts.deepestLevel, 59);
  // Ten pushes past 50 in each of the two layout passes.
  EXPECT_EQ(facts.stackFull, 20);
  EXPECT_NE(text.find("<a href=\"#L51\">private stack full (20 times)</a>"), std::string::npos);
  EXPECT_NE(ParsePage(text).lines[50].attributes.count("id"), 0u);
}

TEST(HtmlPageTest, TheIndexListsEverySourceWithItsFactsOrItsFailure) {
  std::vector<PageIndexRow> rows = {
      {"src/a.pas", "A.PAS.HTML", "", 12, 3, 1, 0},
      {"src/<b>.pas", "%3Cb%3E.PAS.HTML", "", 5, 0, 0, 2},
      {"src/gone.pas", "", "Cannot open file", 0, 0, 0, 0},
  };
  const std::string text = IndexPageText("listings", rows);
  const ParsedPage page = ParsePage(text);
  EXPECT_EQ(page.script, PageScript());
  EXPECT_EQ(page.policy, PagePolicy());
  EXPECT_NE(text.find("<tr data-i=0><td><a href=\"A.PAS.HTML\">src/a.pas</a><td data-v=12>12"),
            std::string::npos);
  EXPECT_NE(text.find("<a href=\"%3Cb%3E.PAS.HTML\">src/&lt;b>.pas</a>"), std::string::npos);
  EXPECT_NE(text.find("<tr class=f data-i=2><td>src/gone.pas<td colspan=4>Cannot open file"),
            std::string::npos);
  EXPECT_EQ(text.find("<b>"), std::string::npos);
}

}  // namespace
