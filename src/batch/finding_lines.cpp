#include "batch/finding_lines.h"

#include <algorithm>
#include <cstring>

#include "platform/text_input.h"

std::string PrintedName(const std::string& name) {
  if (name.empty()) return "''";
  std::string printed;
  printed.reserve(name.size());
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      printed.push_back(c);
      continue;
    }
    printed.push_back('\\');
    printed.push_back(static_cast<char>('0' + (byte >> 6)));
    printed.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
    printed.push_back(static_cast<char>('0' + (byte & 7)));
  }
  return printed;
}

std::string FindingLine(const std::string& path, const BalanceFinding& finding) {
  std::string text = BalanceMessage(finding);
  const size_t onLine = text.rfind(" on line ");
  if (onLine != std::string::npos) text.erase(onLine);
  return PrintedName(path) + "(" + std::to_string(finding.line) + "," +
         std::to_string(finding.column < 1 ? 1 : finding.column) + ") Warning: " + text + "\n";
}

std::string StackFullLine(const std::string& path, int64_t times) {
  return PrintedName(path) + "(1,1) Warning: private stack full (" + std::to_string(times) +
         " times)\n";
}

std::string FailureLine(const std::string& path, const std::string& message,
                        const std::string& reason) {
  std::string text = message;
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  // "Cannot open file NAME", "Cannot access file NAME": the name of the
  // file the message is about ends it; a source's own name goes in front.
  const std::string suffix = " " + path;
  if (text.size() > suffix.size() &&
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    text.erase(text.size() - suffix.size());
  if (!reason.empty()) text += " (" + reason + ")";
  return PrintedName(path) + ": " + PrintedName(text) + "\n";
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
