// Keyword recognition by plain text matching: three constant tables and five
// matchers. Letters a to z of the text are folded to upper case; every other
// byte compares unchanged, so bytes of 128 or more never match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

using KeywordCode = int16_t;

constexpr KeywordCode kNoKeyword = -2;
constexpr KeywordCode kBeginCode = 0;
constexpr KeywordCode kEndSemicolonCode = 1;
constexpr KeywordCode kIfCode = 2;
constexpr KeywordCode kThenCode = 3;
constexpr KeywordCode kElseCode = 4;
constexpr KeywordCode kWhileCode = 5;
constexpr KeywordCode kRepeatCode = 6;
constexpr KeywordCode kUntilCode = 7;
constexpr KeywordCode kDoCode = 8;
constexpr KeywordCode kForCode = 9;
constexpr KeywordCode kEndDotCode = 10;
constexpr KeywordCode kEndCode = 11;
constexpr KeywordCode kCaseCode = 12;
constexpr KeywordCode kTypeCode = 13;
constexpr KeywordCode kConstCode = 14;
constexpr KeywordCode kVarCode = 15;
constexpr KeywordCode kProcedureCode = 16;
constexpr KeywordCode kFunctionCode = 17;
constexpr KeywordCode kOrCode = 18;

struct KeywordTable {
  const std::string_view* entries;
  size_t count;
};

extern const KeywordTable LeadKeywordTable;   // 19 entries, index = KeywordCode
extern const KeywordTable SplitKeywordTable;  // IF THEN ELSE BEGIN " DO " " OR "
extern const KeywordTable LabelKeywordTable;  // ":" BEGIN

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
