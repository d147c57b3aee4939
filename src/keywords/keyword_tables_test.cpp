/*
 * Pins the keyword tables and the matchers that read them, so that a reordered or edited entry
 * fails here first. The order of a table carries meaning: an entry's index is its code in the lead
 * table, its bit in a scan's mask, and its rank when several lead keywords prefix one text. The
 * first tests fix the entries and the values derived from them; the rest run rows of text through
 * the prefix matcher, the scans and the small text helpers, including mixed case, NUL bytes, bytes
 * of 128 or more and empty text.
 */
#include "keywords/keyword_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the entries into strings, so that a whole table is compared by content and in order, and
// an entry too many or too few fails as well.
std::vector<std::string> Entries(const KeywordTable& table) {
  return std::vector<std::string>(table.entries, table.entries + table.count);
}

TEST(KeywordTablesTest, HoldTheirEntriesInOrder) {
  EXPECT_EQ(Entries(LeadKeywordTable),
            (std::vector<std::string>{"BEGIN", "END;", "IF", "THEN", "ELSE", "WHILE", "REPEAT",
                                      "UNTIL", "DO", "FOR", "END.", "END", "CASE", "TYPE", "CONST",
                                      "VAR", "PROCEDURE", "FUNCTION", " OR "}));
  // The blanks belong to " DO " and " OR ": a scan finds them only with a blank on either side,
  // while IF or ELSE is also found inside a longer word.
  EXPECT_EQ(Entries(SplitKeywordTable),
            (std::vector<std::string>{"IF", "THEN", "ELSE", "BEGIN", " DO ", " OR "}));
  EXPECT_EQ(Entries(LabelKeywordTable), (std::vector<std::string>{":", "BEGIN"}));
  // The codes the other units name must be the table's indexes.
  EXPECT_EQ(LeadKeywordTable.entries[kEndDotCode], "END.");
  EXPECT_EQ(LeadKeywordTable.entries[kFunctionCode], "FUNCTION");
  EXPECT_EQ(LeadKeywordTable.entries[kOrCode], " OR ");
}

// The nesting column of every lead keyword, and the narrower list of those
// the read phase pushes while it follows a CASE.
TEST(KeywordTablesTest, SayWhatEachLeadKeywordDoesToTheNesting) {
  using enum NestingRole;
  // One role for each lead keyword, in table order: index 4 is ELSE and branches, index 12 is
  // CASE. A keyword inserted into the table needs its role at the same place here.
  const std::vector<NestingRole> roles = {
      kOpens,         kCloses,        kOpens,         kNone,          kBranches,
      kOpens,         kOpens,         kCloses,        kNone,          kNone,
      kCloses,        kCloses,        kOpensCase,     kStartsSection, kStartsSection,
      kStartsSection, kStartsRoutine, kStartsRoutine, kNone};
  // Must stop the test on a mismatch, as the loop below turns each index of roles into a keyword
  // code.
  ASSERT_EQ(std::size(kLeadKeywords), roles.size());
  std::vector<std::string> pushedInCase, withBegin, closesIf;
  for (size_t k = 0; k < roles.size(); ++k) {
    // A code is the row's index, so the cast reaches the row directly; RoleOf and the
    // kPushedInCaseCodes set must then agree with that row's own columns.
    const LeadKeyword& row = LeadKeywordOf(static_cast<KeywordCode>(k));
    EXPECT_EQ(row.role, roles[k]) << row.text;
    EXPECT_EQ(RoleOf(static_cast<KeywordCode>(k)), roles[k]) << row.text;
    EXPECT_EQ(HasCode(kPushedInCaseCodes, static_cast<KeywordCode>(k)), row.pushedInCase);
    if (row.pushedInCase) pushedInCase.emplace_back(row.text);
    if (row.pushesWithBegin) withBegin.emplace_back(row.text);
    if (row.closesIfBelow) closesIf.emplace_back(row.text);
  }
  EXPECT_EQ(pushedInCase, (std::vector<std::string>{"BEGIN", "IF", "REPEAT"}));
  EXPECT_EQ(withBegin, (std::vector<std::string>{"IF"}));
  EXPECT_EQ(closesIf, (std::vector<std::string>{"END;"}));
  // kNoKeyword is what the matcher gives for text without a keyword, so looking it up has to work
  // and yield no role and no membership.
  EXPECT_EQ(LeadKeywordOf(kNoKeyword).role, kNone);
  EXPECT_EQ(RoleOf(kNoKeyword), kNone);
  EXPECT_FALSE(HasCode(kPushedInCaseCodes, kNoKeyword));
}

// The values the block stack holds, as the layout pass and the read phase push
// them, and the scan masks as the scans give them.
TEST(KeywordTablesTest, BlockCodesAndMasksComeFromTheTables) {
  EXPECT_EQ(BlockOf(kBeginCode), BlockOf(LeadCodeOf("BEGIN")));
  EXPECT_EQ(kIfBlock, BlockOf(LeadCodeOf("IF")));
  // An IF pushed together with its BEGIN has a block value of its own: with IF at index 2 that is
  // 92, well beyond the 19 plain codes.
  EXPECT_EQ(static_cast<int>(kIfWithBeginBlock), LeadCodeOf("IF") + 90);
  // A label's BEGIN is held under the code of THEN, a keyword whose role is kNone, which keeps it
  // apart from the block of an ordinary BEGIN.
  EXPECT_EQ(kLabelBeginBlock, BlockOf(LeadCodeOf("THEN")));
  EXPECT_EQ(kCaseBlock, BlockOf(LeadCodeOf("CASE")));
  EXPECT_EQ(kTypeBlock, BlockOf(LeadCodeOf("TYPE")));
  EXPECT_TRUE(IsSectionBlock(BlockOf(kConstCode)));
  EXPECT_TRUE(IsSectionBlock(BlockOf(kVarCode)));
  EXPECT_FALSE(IsSectionBlock(kCaseBlock));
  EXPECT_FALSE(IsSectionBlock(kLabelBeginBlock));
  size_t end = 0;
  // Each entry found sets the bit of its index: IF, THEN and BEGIN are entries 0, 1 and 3 of the
  // split table, so the mask is 1 + 2 + 8 = 11.
  EXPECT_EQ(ScanKeywords(SplitKeywordTable, "IF X THEN BEGIN", end), kSplitIfThenBegin);
  EXPECT_EQ(ScanKeywords(LabelKeywordTable, "1: BEGIN", end), kLabelColonAndBegin);
  EXPECT_EQ(ScanKeywords(LabelKeywordTable, "1: X", end), kLabelColon);
}

struct LeadCase {
  std::string text;
  KeywordCode code;
};

// No word boundary is asked for, so DOIT gives DO and FORWARD gives FOR. Table order settles the
// rest: "END;" and "END." stand before "END", which therefore gets only texts such as "END ;".
// Letter case is ignored, but leading blanks are not skipped.
TEST(MatchLeadKeywordTest, GivesTheFirstEntryThatPrefixesTheText) {
  // Some literals are split after a hex escape because the escape would otherwise swallow a
  // following E or D as a further digit. Texts holding a NUL give their length, or the string
  // would end at it.
  const std::vector<LeadCase> cases = {
      {"END;", LeadCodeOf("END;")},
      {"END.", LeadCodeOf("END.")},
      {"end.", LeadCodeOf("END.")},
      {"END", LeadCodeOf("END")},
      {"END ;", LeadCodeOf("END")},
      {"ENDING := 1", LeadCodeOf("END")},
      {"DOIT;", LeadCodeOf("DO")},
      {"DOUBLE := 2", LeadCodeOf("DO")},
      {"IFX := 1", LeadCodeOf("IF")},
      {"FORWARD;", LeadCodeOf("FOR")},
      {"VARIANT := 0", LeadCodeOf("VAR")},
      {"THENCE", LeadCodeOf("THEN")},
      {"BEGINNER", LeadCodeOf("BEGIN")},
      {"  BEGIN", kNoKeyword},
      {" OR X", LeadCodeOf(" OR ")},
      {"OR X", kNoKeyword},
      {"", kNoKeyword},
      // Beyond the worked table: exact keywords, mixed case, short texts.
      {"BEGIN", LeadCodeOf("BEGIN")},
      {"ELSE", LeadCodeOf("ELSE")},
      {"Procedure P;", LeadCodeOf("PROCEDURE")},
      {"function F: INTEGER;", LeadCodeOf("FUNCTION")},
      {"EN", kNoKeyword},
      {"\tBEGIN", kNoKeyword},
      {"\xC2"
       "EGIN",
       kNoKeyword},
      {std::string("BE\0GIN", 6), kNoKeyword},
      {std::string("IF\0", 3), LeadCodeOf("IF")},
      // Bytes of 128 or more whose low seven bits are a keyword's letter,
      // anywhere in the first eight, and the ninth byte of PROCEDURE.
      {"BEGI\xEE", kNoKeyword},
      {"E\xCE"
       "D;",
       kNoKeyword},
      {"WHIL\xC5 x", kNoKeyword},
      {"fUnCtIoN", LeadCodeOf("FUNCTION")},
      {"procedure", LeadCodeOf("PROCEDURE")},
      {"PROCEDUR", kNoKeyword},
      {"PROCEDURA", kNoKeyword},
      {"PROCEDURe;", LeadCodeOf("PROCEDURE")},
  };
  for (const LeadCase& c : cases) {
    EXPECT_EQ(MatchLeadKeyword(LeadKeywordTable, c.text), c.code) << "text: '" << c.text << "'";
  }
}

// A text with the mask of the entries found in it and the end position the scan reports, counted
// from 0 as the index just past a match.
struct ScanCase {
  std::string text;
  uint16_t result;
  size_t endPosition;
};

void ExpectScans(const KeywordTable& table, const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    // Starts from a value no row expects, so a scan that leaves the end position unset fails even
    // where nothing matches.
    size_t end = 12345;
    EXPECT_EQ(ScanKeywords(table, c.text, end), c.result) << "text: '" << c.text << "'";
    EXPECT_EQ(end, c.endPosition) << "text: '" << c.text << "'";
  }
}

// The end is not simply that of the rightmost keyword: "ELSE IF X THEN" gives 4, after ELSE, the
// later table entry, and not 14. An entry followed by something other than a blank does not set it
// either: "IFFY := 1" finds IF but reports the text's length, 9. The restart rule drops the
// character that breaks a partial match without trying it as a new start, so the second T of TTHEN
// is lost and THEN is not found.
TEST(ScanKeywordsTest, SplitTableFindsEntriesAndTheLastEndEvent) {
  ExpectScans(SplitKeywordTable, {
                                     {"IF a > b THEN x := 1", 3, 13},
                                     {"IF a THEN", 3, 9},
                                     {"ELSE", 4, 4},
                                     {"WHILE x DO BEGIN", 24, 16},
                                     {"IF X THEN BEGIN", 11, 15},
                                     {"ELSE BEGIN", 12, 10},
                                     {"ELSE IF X THEN", 7, 4},
                                     {"IF A THEN X := TRUE", 3, 19},
                                     {"IF A THEN X := FALSE;", 3, 9},
                                     {"IF A OR B THEN", 35, 14},
                                     {"A OR B", 32, 6},
                                     {"X DO  Y", 16, 5},
                                     {"A  OR B", 0, 7},
                                     {"TTHEN", 0, 5},
                                     {"IFFY := 1", 1, 9},
                                     {"", 0, 0},
                                     // Edge cases: one keyword alone, lower case,
                                     // the restart rule, found inside words.
                                     {"BEGIN", 8, 5},
                                     {"if a then", 3, 9},
                                     {"IIF X", 0, 5},
                                     {"DIFF", 1, 4},
                                     {"BEGINNER", 8, 8},
                                     {"IF\tX", 1, 4},
                                 });
}

// The colon of an assignment sets bit 1 too, so the mask alone does not tell a label. The end
// position differs: after "1:" a blank follows and it is 2, while "X := Y" runs on to its length,
// 6.
TEST(ScanKeywordsTest, LabelTableCountsEveryColon) {
  ExpectScans(LabelKeywordTable, {
                                     {"1: BEGIN", 3, 8},
                                     {"'A', 'B': BEGIN", 3, 15},
                                     {"1:BEGIN", 3, 7},
                                     {"1: WRITELN(X);", 1, 2},
                                     {"X := Y", 1, 6},
                                     {"BEGIN", 2, 5},
                                 });
}

TEST(ScanKeywordsTest, NulAndHighBytesAreOrdinaryUnmatchedCharacters) {
  // A NUL does not end the text: the entries after it are still found.
  ExpectScans(SplitKeywordTable, {
                                     {std::string("X\0IF Y", 6), 1, 4},
                                     {std::string("\0", 1), 0, 1},
                                     {"\xC9"
                                      "F \xE9LSE",
                                      0, 7},
                                 });
}

TEST(ScanKeywordsTest, HandlesTextsLongerThanAnyLineBuffer) {
  std::string text(70000, 'x');
  text += " THEN ";
  text += std::string(70000, 'y');
  size_t end = 0;
  // The mask 2 is THEN alone, entry 1. With 70000 filler characters and one blank before it, THEN
  // takes up indexes 70001 to 70004.
  EXPECT_EQ(ScanKeywords(SplitKeywordTable, text, end), 2);
  EXPECT_EQ(end, 70005u);  // the blank after THEN, beyond any 16-bit position
}

// The count is 6 for a whole match, at which the search stops, or else what is still matched when
// the text ends: "END RECO" leaves 4. In RRECORD the second R breaks the first match and is
// dropped; a later R matches again, but the D after it resets the count to 0.
TEST(FindWordTest, CountsMatchedCharactersUnderTheRestartRule) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"TYPE R = RECORD", 6}, {"x: record;", 6}, {"RECORDS", 6}, {"PRECORD", 6},
      {"RRECORD", 0},         {"END RECO", 4},   {"", 0},        {std::string("REC\0ORD", 7), 0},
  };
  for (const auto& [text, count] : cases) {
    EXPECT_EQ(FindWord("RECORD", text), count) << "text: '" << text << "'";
  }
}

// Quotes are not interpreted, so a semicolon inside a string literal counts, as does one behind a
// NUL.
TEST(HasSemicolonTest, LooksAtEveryCharacter) {
  EXPECT_EQ(HasSemicolon(""), 0);
  EXPECT_EQ(HasSemicolon("BEGIN"), 0);
  EXPECT_EQ(HasSemicolon("WRITELN(';')"), 1);
  EXPECT_EQ(HasSemicolon(std::string("A\0;", 3)), 1);
}

// The column is the blank's index from 0: in "1: BEGIN" the colon is at 1 and the blank at 2. As a
// colon comes before it, that index is at least 1, which leaves 0 free to mean that there is no
// pair. A tab does not count as the blank.
TEST(LabelTextColumnTest, GivesTheBlankOfTheFirstColonBlankPair) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"1: BEGIN", 2},
      {"1 : X", 3},
      {"'A', 'B': BEGIN", 9},
      {"1: X: Y", 2},
      {"1:BEGIN", 0},
      {"X := 1", 0},
      {"", 0},
      // A leading blank is an ordinary first character; a lone colon has no pair.
      {" : X", 2},
      {":", 0},
      {": ", 1},
      {":\t", 0},
  };
  for (const auto& [text, column] : cases) {
    EXPECT_EQ(LabelTextColumn(text), column) << "text: '" << text << "'";
  }
}

}  // namespace
