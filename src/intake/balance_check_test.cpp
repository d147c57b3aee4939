#include "intake/balance_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "format/graphics_format_testutil.h"
#include "intake/balance_check_testutil.h"
#include "intake/line_store.h"
#include "intake/read_phase_testutil.h"
#include "keywords/block_stack.h"
#include "platform/text_input.h"

namespace {

using Findings = std::vector<BalanceFinding>;

constexpr BalanceKind kSingle = BalanceKind::kSingleCommas;
constexpr BalanceKind kDouble = BalanceKind::kDoubleCommas;
constexpr BalanceKind kParen = BalanceKind::kParenthesis;
constexpr BalanceSwitches kAllOn = {true, true, true};

// The source's lines split at its line feeds, numbered from 1, as texts.
Findings CheckLines(std::string_view source, BalanceSwitches switches = kAllOn) {
  BalanceCheck check;
  check.switches = switches;
  int64_t number = 0;
  for (;;) {
    const size_t end = source.find('\n');
    CheckBalanceLine(check, source.substr(0, end), ++number);
    if (end == std::string_view::npos) break;
    source.remove_prefix(end + 1);
  }
  FinishBalanceCheck(check);
  return check.findings;
}

// The lines and kinds alone, for the tables that are about what is found
// rather than where in the line.
Findings WithoutColumns(Findings findings) {
  for (BalanceFinding& finding : findings) finding.column = 0;
  return findings;
}

struct CheckCase {
  const char* name;
  std::string source;
  Findings findings;
};

const CheckCase kCheckCases[] = {
    // The worked examples, each a whole source.
    {"doubled apostrophe", "WRITELN('it''s');", {}},
    {"stray apostrophe holds the parenthesis", "WRITELN('it's');", {{1, kSingle}, {1, kParen}}},
    {"double quote in code", "X := \"A\";", {{1, kDouble}}},
    {"apostrophe in a comment", "{ don't } X := (1 + 2);", {}},
    {"parenthesis that closes nothing", "X := (1 + 2));", {{1, kParen}}},
    {"parenthesis closed on the next line", "F(A,\nB);", {}},
    {"parenthesis never closed", "F(A,\nB;", {{1, kParen}}},
    {"parenthesis in a star comment", "(* ( *) X := 1;", {}},
    {"assembler has quoting of its own", "ASM MOV AX, \"A\" END;", {}},
    {"line comment", "// it's (", {}},
    {"BASM is no ASM", "BASM := '(';", {}},

    // Literals.
    {"literal open at the end of the last line", "X := 1;\nS := 'abc", {{2, kSingle}}},
    {"empty literal and doubled quotes", "S := ''; T := ''''; U := 'a''b';", {}},
    {"doubled quote at the end leaves it open", "S := 'a''", {{1, kSingle}}},
    {"literal ends at its line", "S := 'a\nT := 'b';", {{1, kSingle}}},
    {"quotes and brackets inside a literal", "S := '\" { (* // (';", {}},

    // Comments.
    {"brace comment over many lines", "{ one\n it's (\n \"x\"\n )\n(*\n} X := (1);", {}},
    {"star comment over many lines", "(* a\n b '\n { \n*) X := 'open", {{4, kSingle}}},
    {"star comment does not close at its own star", "(*) X := \"A\" );\n*) Y;", {}},
    {"star and parenthesis on two lines do not close", "(* a *\n) b := 'x';\n*)", {}},
    {"comment open to the end", "{ never closed\nX := 'a", {}},
    {"brace comment ends at the first brace", "{ a { b } X := \"c\";", {{1, kDouble}}},
    {"star closing in code is a parenthesis", "X := 2 *) ;", {{1, kParen}}},
    {"directive is a comment", "{$IFDEF X} F( {$ENDIF}\n);", {}},

    // Parentheses over lines.
    {"closed ten lines later",
     "F(A,\n" +
         [] {
           std::string lines;
           for (int i = 0; i < 9; ++i) lines += "B,\n";
           return lines;
         }() +
         "C);",
     {}},
    {"unmatched opening parentheses at the end, once a line",
     "X := 1;\nF((A,\nG(\n)\nY := 2;",
     {{2, kParen}}},
    {"closing matches the latest open", "F(\nG(\nH(\n))\n", {{1, kParen}}},
    {"open at the end merged in line order",
     "A := \"x\";\nF(\nB := 'y\n) )\n(",
     {{1, kDouble}, {3, kSingle}, {4, kParen}, {5, kParen}}},
    {"unmatched and open on one line, once", "X) (\nY := \"\";", {{1, kParen}, {2, kDouble}}},

    // One line, all three, in their order.
    {"three kinds on one line in order",
     "X := \"A\" ) + 'B",
     {{1, kSingle}, {1, kDouble}, {1, kParen}}},
    {"each kind at most once a line", "X := \"\" \"\" ) ) ;", {{1, kDouble}, {1, kParen}}},

    // Words and assembler blocks.
    {"assembler block over lines, END in a comment does not end it",
     "asm\n MOV AX, '(\n { END } // end\n (* end *) \"\nEnd;\nX := (1;",
     {{6, kParen}}},
    {"comments count inside assembler", "ASM { END } 'x\nEND\n'", {{3, kSingle}}},
    {"ENDING does not end assembler", "ASM\nENDING '\nEND", {}},
    {"a number holds no ASM", "X := 1ASM (;", {{1, kParen}}},
    {"underscore and digits belong to the word",
     "_ASM := (1; ASM_ := 2; ASM2 := 3;",
     {{1, kParen}}},
    {"ASM right after a literal or comment", "X := 'a'ASM ( END; {c}asm \" end", {}},
    {"ASM in a literal or comment is no word", "S := 'ASM'; { asm } X := \"", {{1, kDouble}}},
    {"empty lines and line feed text", "\n\n\nX := \"", {{4, kDouble}}},
};

TEST(BalanceCheckTest, FindsWhatTheRulesSay) {
  for (const CheckCase& c : kCheckCases)
    EXPECT_EQ(WithoutColumns(CheckLines(c.source)), c.findings) << c.name;
}

// The rules read one byte at a time, as plainly as they can be written: the
// pass, which skips what cannot matter, must find the same.
Findings ReferenceCheck(const std::vector<std::string>& lines) {
  // Letters, digits and '_' of ASCII, whatever the locale.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const auto wordByte = [&](char c) {
    return (upper(c) >= 'A' && upper(c) <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  const auto wordAt = [&](const std::string& t, size_t i, std::string_view word) {
    if (i + 3 > t.size() || (i > 0 && wordByte(t[i - 1]))) return false;
    for (size_t k = 0; k < 3; ++k)
      if (upper(t[i + k]) != word[k]) return false;
    return i + 3 == t.size() || !wordByte(t[i + 3]);
  };
  enum { kCode, kBrace, kStar } comment = kCode;
  bool assembler = false;
  struct Open {
    int64_t line, column;
  };
  std::vector<Open> open;                                    // each parenthesis still open
  std::vector<std::array<bool, 3>> kinds(lines.size() + 1);  // by line, in BalanceKind order
  std::vector<std::array<int64_t, 3>> columns(lines.size() + 1);
  for (size_t number = 1; number <= lines.size(); ++number) {
    const std::string& t = lines[number - 1];
    std::array<bool, 3>& found = kinds[number];
    std::array<int64_t, 3>& at = columns[number];
    for (size_t i = 0; i < t.size(); ++i) {
      const int64_t column = static_cast<int64_t>(i) + 1;
      const std::string_view two = std::string_view(t).substr(i, 2);
      if (comment == kBrace) {
        if (t[i] == '}') comment = kCode;
      } else if (comment == kStar) {
        if (two == "*)") comment = kCode, ++i;
      } else if (t[i] == '{') {
        comment = kBrace;
      } else if (two == "(*") {
        comment = kStar, ++i;
      } else if (two == "//") {
        break;
      } else if (assembler) {
        if (wordAt(t, i, "END")) assembler = false, i += 2;
      } else if (t[i] == '\'') {
        // On to the closing apostrophe; a doubled one stands for itself.
        size_t j = i + 1;
        while (j < t.size() && !(t[j] == '\'' && (j + 1 == t.size() || t[j + 1] != '\'')))
          j += t[j] == '\'' ? 2 : 1;
        if (j >= t.size()) found[0] = true, at[0] = column;
        i = j;
      } else if (wordAt(t, i, "ASM")) {
        assembler = true, i += 2;
      } else if (t[i] == '"') {
        if (!found[1]) found[1] = true, at[1] = column;
      } else if (t[i] == '(') {
        open.push_back({static_cast<int64_t>(number), column});
      } else if (t[i] == ')') {
        if (open.empty()) {
          if (!found[2]) found[2] = true, at[2] = column;
        } else {
          open.pop_back();
        }
      }
    }
  }
  for (const Open& left : open) {
    int64_t& at = columns[left.line][2];
    at = kinds[left.line][2] ? std::min(at, left.column) : left.column;
    kinds[left.line][2] = true;
  }
  Findings findings;
  for (size_t number = 1; number <= lines.size(); ++number)
    for (BalanceKind kind : {kSingle, kDouble, kParen})
      if (kinds[number][static_cast<size_t>(kind)])
        findings.push_back(
            {static_cast<int64_t>(number), kind, columns[number][static_cast<size_t>(kind)]});
  return findings;
}

// The pieces the rules care about.
const std::vector<std::string>& TrickyPieces() {
  static const std::vector<std::string> pieces = {"{",      "}",
                                                  "(",      ")",
                                                  "(*",     "*)",
                                                  "*",      "/",
                                                  "//",     "'",
                                                  "''",     "\"",
                                                  " ",      "x",
                                                  "_",      "1",
                                                  "asm",    "ASM",
                                                  "aSm",    "end",
                                                  "END",    "eNd",
                                                  "a",      "s",
                                                  "m",      "S",
                                                  "M",      "e",
                                                  "n",      "d",
                                                  "xasm",   "asmx",
                                                  "ending", "sm",
                                                  "as",     "\t",
                                                  "\xE9",   std::string(1, '\0')};
  return pieces;
}

// A line of the pieces the rules care about, and of bytes of every kind.
std::string RandomLine(std::mt19937& random) {
  const std::vector<std::string>& pieces = TrickyPieces();
  std::string line;
  for (size_t k = random() % 24; k > 0; --k)
    line += random() % 5 == 0 ? std::string(1, static_cast<char>(random() % 256))
                              : pieces[random() % pieces.size()];
  std::erase(line, '\n');  // CheckLines splits the source at its line feeds
  return line;
}

// One to `most` random lines, and the source they make, joined by line feeds.
std::vector<std::string> RandomLines(std::mt19937& random, size_t most, std::string& source) {
  std::vector<std::string> lines(1 + random() % most);
  source.clear();
  for (std::string& line : lines) {
    line = RandomLine(random);
    source += (&line == &lines[0] ? "" : "\n") + line;
  }
  return lines;
}

TEST(BalanceCheckTest, FindsWhatAByteByByteReadingOfTheRulesFinds) {
  std::mt19937 random(20261225);
  for (int round = 0; round < 20000; ++round) {
    std::string source;
    const std::vector<std::string> lines = RandomLines(random, 5, source);
    ASSERT_EQ(CheckLines(source), ReferenceCheck(lines)) << testing::PrintToString(source);
  }
}

TEST(BalanceCheckTest, PartsCheckedOnTheirOwnAndJoinedFindWhatOnePassFinds) {
  // Parts of random sources, each checked from no comment and nothing open,
  // then joined in order; a part after a comment or assembler block that
  // goes on is checked line by line instead, as the read-ahead does.
  std::mt19937 random(20261226);
  for (int round = 0; round < 20000; ++round) {
    std::string source;
    const std::vector<std::string> lines = RandomLines(random, 8, source);
    BalanceCheck check;
    check.switches = kAllOn;
    for (size_t first = 0; first < lines.size();) {
      const size_t end = std::min(lines.size(), first + 1 + random() % 3);
      BalancePart part;
      StartBalancePart(part, kAllOn);
      for (size_t i = first; i < end; ++i)
        CheckBalancePartLine(part, lines[i], static_cast<int64_t>(i + 1));
      if (!MergeBalancePart(check, part)) {
        for (size_t i = first; i < end; ++i)
          CheckBalanceLine(check, lines[i], static_cast<int64_t>(i + 1));
      }
      first = end;
    }
    FinishBalanceCheck(check);
    ASSERT_EQ(check.findings, CheckLines(source)) << testing::PrintToString(source);
  }
}

TEST(BalanceCheckTest, EachSwitchOffAloneLeavesTheOtherTwo) {
  // The parenthesis left open and the one that closes nothing are both gone
  // with its switch; the literal still hides the parenthesis it holds.
  const std::string source = "X := \"A\" ) + 'B (\nF(";
  const struct {
    BalanceSwitches switches;
    Findings findings;
  } cases[] = {
      {{true, true, true}, {{1, kSingle}, {1, kDouble}, {1, kParen}, {2, kParen}}},
      {{false, true, true}, {{1, kSingle}, {1, kDouble}}},
      {{true, false, true}, {{1, kDouble}, {1, kParen}, {2, kParen}}},
      {{true, true, false}, {{1, kSingle}, {1, kParen}, {2, kParen}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutColumns(CheckLines(source, c.switches)), c.findings)
        << c.switches.parenthesis << c.switches.singleCommas << c.switches.doubleCommas;
  }
}

TEST(BalanceCheckTest, MessagesNameTheKindAndTheWholeLineNumber) {
  EXPECT_EQ(BalanceMessage({12, kSingle}), "Error with single inverted commas on line 12");
  EXPECT_EQ(BalanceMessage({1, kDouble}), "Error with double inverted commas on line 1");
  EXPECT_EQ(BalanceMessage({5000000000, kParen}), "Error with parenthesis on line 5000000000");
}

// The checks as the read phase runs them, with the read-ahead's batches (on
// their own thread where there is one).
Findings CheckThroughReadPhase(const std::string& source, bool graphicsInput) {
  TextInput input;
  OpenMemoryInput(input, source);
  LineStore store;
  CreateLineStore(store);
  BalanceCheck check;
  check.switches = kAllOn;
  RunReadPhase(input, graphicsInput, store, &check);
  ReleaseLineStore(store);
  return check.findings;
}

// The same checks over the lines the reader gives one by one.
Findings CheckReaderLines(const std::string& source, bool graphicsInput) {
  return CheckSourceBalance(source, graphicsInput, kAllOn);
}

// Lines the read phase cuts, joins or drops, and lines it reads ahead for a
// join, with faults among them; comments and parentheses that run on from
// one line to many others, across the read-ahead's batches.
std::string MixedSource(size_t bytes) {
  const char* pieces[] = {
      "IF a > b THEN x := 'y ELSE z := 1;\n",
      "IF a\n  THEN BEGIN \"q\"\n",
      "ELSE F(x, \"\n",
      "   \n",
      "\f\n",
      "\n",
      "  { open\n",
      "  it's } (\n",
      "  (* more ( \n  *) ) ) \n",
      "WRITELN('a: ', b);\n",
      "  asm mov ax, '( end;\n",
      "\t\"tab\"\n",
  };
  std::mt19937 random(20260110);
  std::string source;
  while (source.size() < bytes) source += pieces[random() % std::size(pieces)];
  return source;
}

TEST(BalanceCheckTest, TheReadPhaseChecksEveryPhysicalLineInOrder) {
  const struct {
    const char* name;
    std::string source;
  } cases[] = {
      {"empty", ""},
      {"last line without line feed", "X := 1;\nIF a THEN\nS := 'x"},
      {"joined and cut lines", "IF a\nTHEN BEGIN (\nELSE \"x\"\n\n   \nIF b THEN F(\n)"},
      {"many batches", MixedSource(3 << 20)},
  };
  for (const auto& c : cases) {
    const Findings expected = CheckReaderLines(c.source, false);
    EXPECT_EQ(CheckThroughReadPhase(c.source, false), expected) << c.name;
  }
  EXPECT_GT(CheckReaderLines(MixedSource(3 << 20), false).size(), 1000u);
}

// The source with every line feed made another line end.
std::string WithLineEnds(std::string_view source, std::string_view lineEnd) {
  std::string out;
  for (char c : source) {
    if (c == '\n')
      out += lineEnd;
    else
      out += c;
  }
  return out;
}

TEST(BalanceCheckTest, ACarriageReturnAloneEndsALineAcrossBlockEdgesToo) {
  const std::string lf = MixedSource(3 << 20);
  const Findings expected = CheckReaderLines(lf, false);
  for (std::string_view lineEnd : {"\r", "\r\n"}) {
    SCOPED_TRACE(lineEnd.size() == 1 ? "CR" : "CR LF");
    // Spaces before the first line put a CR on the last byte of the first
    // text block: a CR LF pair split there is still one line end.
    std::string source = WithLineEnds(lf, lineEnd);
    const size_t cr = source.rfind('\r', kTextInputBlockSize - 1);
    ASSERT_NE(cr, std::string::npos);
    source.insert(0, kTextInputBlockSize - 1 - cr, ' ');
    ASSERT_EQ(source[kTextInputBlockSize - 1], '\r');
    EXPECT_EQ(CheckReaderLines(source, false), expected);
    EXPECT_EQ(CheckThroughReadPhase(source, false), expected);
  }
}

TEST(BalanceCheckTest, AGraphicsSourceIsCheckedWithoutItsNumbersAndGraphics) {
  // A hand-edited graphics file: its own numbers, bars and markers, and a
  // line that the editing left without a number.
  const std::string x = GraphicsLine(2, 1, MarkerNone, "X := \"A\";");
  const std::string s = GraphicsLine(4, 1, MarkerNone, "S := 'open");
  const std::string source = GraphicsLine(1, 0, MarkerOpen, "BEGIN") + "\n" + x + "\n" +
                             GraphicsLine(3, 1, MarkerNone, "F(1,") + "\n2);\n" + s + "\n" +
                             GraphicsLine(5, 0, MarkerClose, "END.") + "\n";
  // Columns in the graphics file's own lines: past the number and graphics.
  const Findings expected = {{2, kDouble, static_cast<int64_t>(x.find('"')) + 1},
                             {5, kSingle, static_cast<int64_t>(s.find('\'')) + 1}};
  EXPECT_EQ(CheckThroughReadPhase(source, true), expected);
  EXPECT_EQ(CheckReaderLines(source, true), expected);
}

// Where in its line each finding points: the quote opening the literal left
// open, the first double quote, the first parenthesis left open, the first
// closing one with nothing to close, whichever comes first of the last two.
TEST(BalanceCheckTest, ColumnsPointAtTheCharacterThatLeavesTheLineUnbalanced) {
  const struct {
    const char* source;
    Findings findings;
  } cases[] = {
      {"S := 'it''s", {{1, kSingle, 6}}},
      {"S := 'a' + 'b", {{1, kSingle, 12}}},
      {"X := \"A\" + \"B\";", {{1, kDouble, 6}}},
      {"F(a, (b)", {{1, kParen, 2}}},
      {"F(a) + (b", {{1, kParen, 8}}},
      {"(a)) + (b))", {{1, kParen, 4}}},
      {"x) (", {{1, kParen, 2}}},
      {") + (", {{1, kParen, 1}}},
      {"F(a,\nb)) (", {{2, kParen, 3}}},
      {"F((a,\nb)", {{1, kParen, 2}}},
      {"F(a, (* ( *) (b", {{1, kParen, 2}}},
      {"{ ) } x := ')' + y)", {{1, kParen, 19}}},
      {"ASM ( END; (", {{1, kParen, 12}}},
      {"W('(', \"x", {{1, kDouble, 8}, {1, kParen, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckLines(c.source), c.findings) << c.source;
}

// The checks as the read phase runs them on at most `processors` (1: on the
// calling thread alone), the source read in blocks of blockSize.
Findings CheckThroughReadPhase(const std::string& source, bool graphicsInput, int processors,
                               size_t blockSize) {
  TextInput input;
  OpenMemoryInput(input, source);
  input.blockSize = blockSize;
  LineStore store;
  CreateLineStore(store);
  BalanceCheck check;
  check.switches = kAllOn;
  ReadPhaseOptions options;
  options.check = &check;
  options.processors = processors;
  RunReadPhase(input, graphicsInput, store, options);
  ReleaseLineStore(store);
  return check.findings;
}

// Lines without findings, about `bytes` of them.
std::string CleanLines(size_t bytes) {
  std::string lines;
  for (int i = 0; lines.size() < bytes; ++i) lines += std::string(i % 9, ' ') + "x := 1;\n";
  return lines;
}

// The column, from 1, of the first `c` in the line.
int64_t ColumnOf(const std::string& line, char c) { return static_cast<int64_t>(line.find(c)) + 1; }

// Each finding's column counts the bytes of its physical line, whatever the
// reader left out in front of the text or inside it, on every path a line
// takes: read on the calling thread with a block's edge anywhere in the
// line; read ahead in a later batch, cut by the edge of a 1 MB block, and
// checked there as a part of its own and joined, or after a comment that
// runs into the batch, line by line. The reference reads each line again.
TEST(BalanceCheckTest, ColumnsAreThoseOfThePhysicalLineOnEveryPath) {
  const std::string bars12 = GraphicsLine(12, 1, MarkerOpen, "F(1;");
  const std::string utf8Bars12 = GraphicsLine(12, 1, MarkerOpen, "F(1;", 0, kUtf8Drawing);
  std::string feedAmongBars = GraphicsLine(3, 1, MarkerNone, "(1;");
  feedAmongBars.insert(kGraphicsNumberWidth + 2, "\f");
  const std::string feedAfterPad = GraphicsLine(12, 1, MarkerNone, "\fx := (1;");
  const std::string feedInText = GraphicsLine(4, 1, MarkerNone, "S :=\f 'open");
  const struct {
    const char* name;
    std::string line;  // one physical line, with its line end
    bool graphicsInput;
    BalanceFinding finding;  // on line 1
  } cases[] = {
      {"nothing in front", "x := (1;\n", false, {1, kParen, 6}},
      {"blanks in front", "    x := (1;\n", false, {1, kParen, 10}},
      {"a tab is text", "\t x := 1);\n", false, {1, kParen, 9}},
      // Blanks after a leading form feed are the text's own.
      {"form feeds in front and inside", "  \f  x\f := (1;\n", false, {1, kParen, 12}},
      {"form feeds only in front", "\f\f'open\n", false, {1, kSingle, 3}},
      {"CR LF", "  s := 'open\r\n", false, {1, kSingle, 8}},
      {"a lone CR", "  s := \"q\"\r", false, {1, kDouble, 8}},
      {"no line end", "  s := \"q\"", false, {1, kDouble, 8}},
      {"a lead of a byte's worth", std::string(254, ' ') + "f(\n", false, {1, kParen, 256}},
      {"a lead beyond", std::string(255, ' ') + "f(\n", false, {1, kParen, 257}},
      {"indentation of many blocks",
       std::string(3 * kTextInputBlockSize, ' ') + "f(\n",
       false,
       {1, kParen, 3 * static_cast<int64_t>(kTextInputBlockSize) + 2}},
      {"graphics", bars12 + "\n", true, {1, kParen, ColumnOf(bars12, '(')}},
      {"graphics in UTF-8", utf8Bars12 + "\n", true, {1, kParen, ColumnOf(utf8Bars12, '(')}},
      {"graphics with a form feed among the bars",
       feedAmongBars + "\n",
       true,
       {1, kParen, ColumnOf(feedAmongBars, '(')}},
      {"graphics, then the pad, then a form feed",
       feedAfterPad + "\n",
       true,
       {1, kParen, ColumnOf(feedAfterPad, '(')}},
      {"graphics, a form feed in the text",
       feedInText + "\n",
       true,
       {1, kSingle, ColumnOf(feedInText, '\'')}},
      {"a graphics line without its number", "    x := 1);\n", true, {1, kParen, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Findings alone = {c.finding};
    EXPECT_EQ(CheckReaderLines(c.line, c.graphicsInput), alone);
    // Between lines, so that the edges fall on every byte of the case's, and
    // in a block that holds it whole.
    const std::string after = "x;\n" + c.line + CleanLines(16);
    const Findings second = {{2, c.finding.kind, c.finding.column}};
    const size_t most = c.line.size() < 100 ? after.size() + 1 : 0;
    for (size_t blockSize = 1; blockSize <= most; ++blockSize)
      EXPECT_EQ(CheckThroughReadPhase(after, c.graphicsInput, 1, blockSize), second) << blockSize;
    EXPECT_EQ(CheckThroughReadPhase(after, c.graphicsInput, 1, kTextInputBlockSize), second);
    // Far into the source: a 1 MB block ends three bytes into the line.
    const std::string clean = CleanLines(kTextInputBlockSize - 3 - 2 * 1024);
    for (const std::string& before :
         {clean + std::string(kTextInputBlockSize - 3 - clean.size() - 1, ' ') + "\n",
          "{\n" + clean + std::string(kTextInputBlockSize - 3 - clean.size() - 4, ' ') + "}\n"}) {
      ASSERT_EQ(before.size(), kTextInputBlockSize - 3);
      const std::string source = before + c.line + CleanLines(64 << 10);
      const int64_t line = std::count(before.begin(), before.end(), '\n') + 1;
      const Findings far = {{line, c.finding.kind, c.finding.column}};
      EXPECT_EQ(CheckReaderLines(source, c.graphicsInput), far);
      EXPECT_EQ(CheckThroughReadPhase(source, c.graphicsInput, 0, kTextInputBlockSize), far);
      EXPECT_EQ(CheckThroughReadPhase(source, c.graphicsInput, 1, kTextInputBlockSize), far);
    }
  }
}

}  // namespace
