// Keyword recognition by plain text matching: three constant tables and five
// matchers. Letters a to z of the text are folded to upper case; every other
// byte compares unchanged, so bytes of 128 or more never match.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

using KeywordCode = int16_t;

// What a line that begins with a keyword does to the nesting. The layout pass
// acts on it for every line; the read phase, which follows CASE statements
// only, on the two columns it needs.
enum class NestingRole : uint8_t {
  kNone,           // opens nothing: THEN, DO, FOR, " OR ", and lines without a keyword
  kOpens,          // pushes its block; the lines after it stand one level in
  kOpensCase,      // the same, and the case labels after it are followed
  kCloses,         // one level out; pops the block it closes
  kBranches,       // ELSE: drawn as a branch of the block it stands in
  kStartsSection,  // TYPE, CONST, VAR: a fresh stack holding the section's block
  kStartsRoutine,  // PROCEDURE, FUNCTION: a fresh stack and depth 0
};

// One row per lead keyword. The row's index is its KeywordCode, and the order
// decides which entry wins where one is a prefix of another ("END;" and
// "END." before "END").
struct LeadKeyword {
  std::string_view text;
  NestingRole role = NestingRole::kNone;
  bool pushedInCase = false;     // also pushed by the read phase while it follows a CASE
  bool pushesWithBegin = false;  // a line that also holds BEGIN pushes a block of its own
  bool closesIfBelow = false;    // closes a BEGIN together with the IF directly below it
};

inline constexpr LeadKeyword kLeadKeywords[] = {
    {"BEGIN", NestingRole::kOpens, true},
    {"END;", NestingRole::kCloses, false, false, true},
    {"IF", NestingRole::kOpens, true, true},
    {"THEN"},
    {"ELSE", NestingRole::kBranches},
    {"WHILE", NestingRole::kOpens},
    {"REPEAT", NestingRole::kOpens, true},
    {"UNTIL", NestingRole::kCloses},
    {"DO"},
    {"FOR"},
    {"END.", NestingRole::kCloses},
    {"END", NestingRole::kCloses},
    {"CASE", NestingRole::kOpensCase},
    {"TYPE", NestingRole::kStartsSection},
    {"CONST", NestingRole::kStartsSection},
    {"VAR", NestingRole::kStartsSection},
    {"PROCEDURE", NestingRole::kStartsRoutine},
    {"FUNCTION", NestingRole::kStartsRoutine},
    {" OR "},
};

// The code of the lead keyword with exactly this text; a text the table lacks
// does not compile.
consteval KeywordCode LeadCodeOf(std::string_view text) {
  for (size_t k = 0; k < std::size(kLeadKeywords); ++k)
    if (kLeadKeywords[k].text == text) return static_cast<KeywordCode>(k);
  throw "not a lead keyword";
}

constexpr KeywordCode kNoKeyword = -2;
constexpr KeywordCode kBeginCode = LeadCodeOf("BEGIN");
constexpr KeywordCode kEndSemicolonCode = LeadCodeOf("END;");
constexpr KeywordCode kIfCode = LeadCodeOf("IF");
constexpr KeywordCode kThenCode = LeadCodeOf("THEN");
constexpr KeywordCode kElseCode = LeadCodeOf("ELSE");
constexpr KeywordCode kEndDotCode = LeadCodeOf("END.");
constexpr KeywordCode kCaseCode = LeadCodeOf("CASE");
constexpr KeywordCode kTypeCode = LeadCodeOf("TYPE");
constexpr KeywordCode kConstCode = LeadCodeOf("CONST");
constexpr KeywordCode kVarCode = LeadCodeOf("VAR");
constexpr KeywordCode kFunctionCode = LeadCodeOf("FUNCTION");
constexpr KeywordCode kOrCode = LeadCodeOf(" OR ");

// The row of a code; a line that begins with no keyword (-2) opens nothing.
inline constexpr LeadKeyword kNoLeadKeyword = {};
constexpr const LeadKeyword& LeadKeywordOf(KeywordCode code) {
  return code >= 0 && static_cast<size_t>(code) < std::size(kLeadKeywords) ? kLeadKeywords[code]
                                                                           : kNoLeadKeyword;
}

// The same columns in the forms looked up on every line: a byte a code for
// the role, and bit sets of codes for the read phase. A code is one that
// MatchLeadKeyword gives (-2 included).
inline constexpr auto kRoleByCode = [] {
  static_assert(std::size(kLeadKeywords) <= 32);
  std::array<NestingRole, 64> roles{};  // -2 and -1 fall on the last two, kNone
  for (size_t k = 0; k < std::size(kLeadKeywords); ++k) roles[k] = kLeadKeywords[k].role;
  return roles;
}();
constexpr NestingRole RoleOf(KeywordCode code) {
  return kRoleByCode[static_cast<uint16_t>(code) % kRoleByCode.size()];
}

template <typename Test>
consteval uint32_t LeadCodesWhere(Test test) {
  uint32_t codes = 0;
  for (size_t k = 0; k < std::size(kLeadKeywords); ++k)
    if (test(kLeadKeywords[k])) codes |= uint32_t{1} << k;
  return codes;
}
constexpr bool HasCode(uint32_t codes, KeywordCode code) {
  return static_cast<uint16_t>(code) < 32 && ((codes >> code) & 1) != 0;
}

inline constexpr uint32_t kPushedInCaseCodes =
    LeadCodesWhere([](const LeadKeyword& row) { return row.pushedInCase; });

// What the block stack holds: its own type, so that a keyword code cannot be
// pushed or compared with an entry by mistake. A keyword's block is its code;
// two blocks have values of their own.
enum class BlockCode : int16_t {};

constexpr BlockCode BlockOf(KeywordCode code) { return static_cast<BlockCode>(code); }
// The block of a line that also holds BEGIN, for a row with pushesWithBegin.
constexpr BlockCode WithBeginBlockOf(KeywordCode code) { return static_cast<BlockCode>(code + 90); }

constexpr BlockCode kIfBlock = BlockOf(kIfCode);
constexpr BlockCode kIfWithBeginBlock = WithBeginBlockOf(kIfCode);
constexpr BlockCode kCaseBlock = BlockOf(kCaseCode);
constexpr BlockCode kTypeBlock = BlockOf(kTypeCode);
// A case label that opens a BEGIN. Its value is THEN's code, whose line never
// pushes, so it stands for nothing else.
constexpr BlockCode kLabelBeginBlock = BlockOf(kThenCode);

// The blocks of the TYPE, CONST and VAR sections.
inline constexpr uint32_t kSectionCodes =
    LeadCodesWhere([](const LeadKeyword& row) { return row.role == NestingRole::kStartsSection; });
constexpr bool IsSectionBlock(BlockCode block) {
  return HasCode(kSectionCodes, static_cast<KeywordCode>(block));
}

// Every block value stands for one kind of line: the keyword whose code the
// label block borrows pushes nothing, the blocks of lines with BEGIN lie
// beyond every code, and the special columns refine the role they sit on.
static_assert([] {
  const auto pushes = [](NestingRole role) {
    return role == NestingRole::kOpens || role == NestingRole::kOpensCase ||
           role == NestingRole::kStartsSection;
  };
  for (size_t k = 0; k < std::size(kLeadKeywords); ++k) {
    const LeadKeyword& row = kLeadKeywords[k];
    if ((row.pushedInCase || row.pushesWithBegin) && row.role != NestingRole::kOpens) return false;
    if (row.closesIfBelow && row.role != NestingRole::kCloses) return false;
    if (row.pushesWithBegin && static_cast<size_t>(WithBeginBlockOf(static_cast<KeywordCode>(k))) <
                                   std::size(kLeadKeywords))
      return false;
  }
  return !pushes(LeadKeywordOf(static_cast<KeywordCode>(kLabelBeginBlock)).role);
}());

struct KeywordTable {
  const std::string_view* entries;
  size_t count;
};

extern const KeywordTable LeadKeywordTable;   // the texts of kLeadKeywords
extern const KeywordTable SplitKeywordTable;  // kSplitKeywords
extern const KeywordTable LabelKeywordTable;  // kLabelKeywords

// Entry k adds the bit 2^k to a scan result.
inline constexpr std::string_view kSplitKeywords[] = {"IF",    "THEN", "ELSE",
                                                      "BEGIN", " DO ", " OR "};
inline constexpr std::string_view kLabelKeywords[] = {":", "BEGIN"};

// The bit that the entry with exactly this text adds to a scan of its table;
// a text the table lacks does not compile.
template <size_t N>
consteval uint16_t KeywordBit(const std::string_view (&entries)[N], std::string_view entry) {
  static_assert(N <= 16, "a scan result holds 16 entries");
  for (size_t k = 0; k < N; ++k)
    if (entries[k] == entry) return static_cast<uint16_t>(1u << k);
  throw "not an entry of the table";
}

// Split scans: an IF line that holds all three stays whole.
constexpr uint16_t kSplitIfThenBegin = KeywordBit(kSplitKeywords, "IF") |
                                       KeywordBit(kSplitKeywords, "THEN") |
                                       KeywordBit(kSplitKeywords, "BEGIN");
// Label scans: a colon alone, and a colon with BEGIN (a label that opens one).
constexpr uint16_t kLabelColon = KeywordBit(kLabelKeywords, ":");
constexpr uint16_t kLabelColonAndBegin = kLabelColon | KeywordBit(kLabelKeywords, "BEGIN");

// Index of the first entry that is a prefix of the text, or -2.
KeywordCode MatchLeadKeyword(const KeywordTable& table, std::string_view text);

// Bit 2^k for every entry k found in the text; endPosition follows the last
// match event in table order (see the tables of worked results in the tests).
uint16_t ScanKeywords(const KeywordTable& table, std::string_view text, size_t& endPosition);

// Matched word characters: the word's length when the word occurs.
size_t FindWord(std::string_view word, std::string_view text);

// 1 when the text holds a ';' anywhere, else 0.
int HasSemicolon(std::string_view text);

// Index of the blank of the first ": " pair, or 0 when there is none.
size_t LabelTextColumn(std::string_view text);
