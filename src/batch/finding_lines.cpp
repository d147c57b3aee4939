#include "batch/finding_lines.h"

#include <algorithm>
#include <cstring>

#include "platform/text_input.h"

std::string FindingLine(const std::string& path, const BalanceFinding& finding) {
  std::string text = BalanceMessage(finding);
  const size_t onLine = text.rfind(" on line ");
  if (onLine != std::string::npos) text.erase(onLine);
  return path + "(" + std::to_string(finding.line) + "," +
         std::to_string(finding.column < 1 ? 1 : finding.column) + ") Warning: " + text + "\n";
}

std::string StackFullLine(const std::string& path, int64_t times) {
  return path + "(1,1) Warning: private stack full (" + std::to_string(times) + " times)\n";
}

std::string FailureLine(const std::string& path, const std::string& message) {
  std::string text = message;
  // "Cannot open file NAME", "Cannot access file NAME": the name of the
  // file the message is about ends it; a source's own name goes in front.
  const std::string suffix = " " + path;
  if (text.size() > suffix.size() &&
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    text.erase(text.size() - suffix.size());
  return path + ": " + text + "\n";
}

void PlaceFindingColumns(const std::string& sourceName, bool graphicsInput,
                         std::vector<BalanceFinding>& findings) {
  if (findings.empty()) return;
  std::vector<int64_t> lines;
  lines.reserve(findings.size());
  for (const BalanceFinding& finding : findings) lines.push_back(finding.line);
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());

  TextInput input;
  if (!OpenTextInput(input, sourceName)) return;
  // The physical lines asked for, as the reader's clean blocks give them.
  std::vector<std::string> texts(lines.size());
  size_t wanted = 0;
  int64_t number = 1;
  while (wanted < lines.size() && FillTextInput(input)) {
    const char* start = input.buffer + input.position;
    const size_t available = input.length - input.position;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t taken = lf != nullptr ? static_cast<size_t>(lf - start) : available;
    if (number == lines[wanted]) texts[wanted].append(start, taken);
    input.position += taken;
    if (lf != nullptr) {
      ++input.position;
      if (number == lines[wanted]) ++wanted;
      ++number;
    }
  }
  CloseTextInput(input);
  for (BalanceFinding& finding : findings) {
    const size_t place = static_cast<size_t>(
        std::lower_bound(lines.begin(), lines.end(), finding.line) - lines.begin());
    finding.column = SourceColumn(texts[place], graphicsInput, finding.column);
  }
}
