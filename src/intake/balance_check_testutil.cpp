#include "intake/balance_check_testutil.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "intake/source_reader.h"
#include "platform/text_input.h"

namespace {

// Opens the bytes as a text stream read in one block of their size: the
// bytes handed out do not depend on the block size, and a block of the
// stream's default size (a megabyte) for each finding's line would cost the
// fuzz target more than the checks themselves.
void OpenWholeInput(TextInput& input, std::string_view bytes) {
  OpenMemoryInput(input, bytes);
  input.blockSize = std::clamp<size_t>(bytes.size(), 1, kTextInputBlockSize);
}

// The column in the physical line of the byte textColumn of the text the
// reader makes of it. That text is the line's end with the form feeds left
// out: its byte k lies as many bytes other than form feeds before the end.
int64_t ColumnInLine(std::string_view physicalLine, bool graphicsInput, int64_t textColumn) {
  TextInput input;
  OpenWholeInput(input, physicalLine);
  std::string text;
  ReadSourceLine(input, text, graphicsInput);
  if (textColumn < 1 || text == "\n" || static_cast<size_t>(textColumn) > text.size())
    return textColumn;
  size_t fromEnd = text.size() - static_cast<size_t>(textColumn) + 1;
  for (size_t i = physicalLine.size(); i > 0; --i) {
    if (physicalLine[i - 1] == '\f') continue;
    if (--fromEnd == 0) return static_cast<int64_t>(i);
  }
  return textColumn;
}

// The source's physical lines as the text stream gives them, numbered from 1.
std::vector<std::string> PhysicalLines(std::string_view source) {
  TextInput input;
  OpenWholeInput(input, source);
  std::vector<std::string> lines(1);
  while (FillTextInput(input)) {
    const char* start = input.buffer + input.position;
    const size_t available = input.length - input.position;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t taken = lf != nullptr ? static_cast<size_t>(lf - start) : available;
    lines.back().append(start, taken);
    input.position += taken;
    if (lf != nullptr) {
      ++input.position;
      lines.emplace_back();
    }
  }
  return lines;
}

}  // namespace

std::vector<BalanceFinding> CheckSourceBalance(std::string_view source, bool graphicsInput,
                                               const BalanceSwitches& switches) {
  TextInput input;
  OpenWholeInput(input, source);
  BalanceCheck check;
  check.switches = switches;
  std::string line;
  int64_t number = 0;
  int result;
  // No places given: the columns are the texts'.
  do {
    result = ReadSourceLine(input, line, graphicsInput);
    CheckBalanceLine(check, line, ++number);
  } while (result != kInputEnded);
  FinishBalanceCheck(check);
  if (!check.findings.empty()) {
    const std::vector<std::string> lines = PhysicalLines(source);
    for (BalanceFinding& finding : check.findings)
      finding.column = ColumnInLine(lines.at(static_cast<size_t>(finding.line) - 1), graphicsInput,
                                    finding.column);
  }
  return std::move(check.findings);
}
