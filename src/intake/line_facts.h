// What the read phase asks of a line before it changes it: found once for
// every line read, on the read-ahead's own thread, so that the read phase
// itself only looks them up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// For a line that a CASE statement may hold.
struct LabelFacts {
  size_t column = 0;   // LabelTextColumn of the text, 0 without a colon
  uint16_t scan = 0;   // ScanKeywords over the label table, 0 without a colon
  bool colon = false;  // the text holds a ':'
  bool found = true;   // false: not looked for ahead, the line is too long
};

// Lines longer than this get their label facts only when the read phase
// needs them (inside a CASE): a scan of a huge line is then made once, and
// only if it counts.
constexpr size_t kLabelFactsAheadLimit = size_t{1} << 16;

LabelFacts FindLabelFacts(std::string_view text);

// For an IF line: where its comment is set apart and what the split table
// finds in the rest.
struct SplitFacts {
  size_t keptSize = 0;     // the line ends here once its comment is set apart
  bool comment = false;    // the write-back text, text[keptSize..), is a comment and all after it
  uint16_t found = 0;      // ScanKeywords over the split table, of the kept part
  size_t endPosition = 0;  // and the end position it gave
  bool oddApostrophes = false;  // the kept part holds an odd count of them before endPosition
};

SplitFacts FindSplitFacts(std::string_view text);

// Where the comment of a line begins: the first "{" or "(*", or an earlier
// "//" that stands outside a string literal; the text's size without one.
size_t CommentStart(std::string_view text);

// Where the text before the comment ends once its trailing blanks go.
size_t KeptSizeBefore(std::string_view text, size_t commentStart);
