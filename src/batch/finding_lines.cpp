/*
 * Builds the lines printed for a source: findings, a full private stack, failures. Names pass
 * through the same escaping, so a control character in one cannot break a line in two.
 */
#include "batch/finding_lines.h"

#include <algorithm>

std::string PrintedName(const std::string& name) {
  if (name.empty()) return "''";
  std::string printed;
  printed.reserve(name.size());
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 128 up pass unchanged, which keeps UTF-8 names readable.
    if (byte >= 32 && byte != 127) {
      printed.push_back(c);
      continue;
    }
    // Three octal digits, high bits first: a newline, byte 10, becomes \012.
    printed.push_back('\\');
    printed.push_back(static_cast<char>('0' + (byte >> 6)));
    printed.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
    printed.push_back(static_cast<char>('0' + (byte & 7)));
  }
  return printed;
}

void PutInEditorOrder(std::vector<BalanceFinding>& findings) {
  // Stable, so findings at the same line and column keep their order.
  std::stable_sort(findings.begin(), findings.end(),
                   [](const BalanceFinding& a, const BalanceFinding& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
}

std::string FindingLine(const std::string& path, const BalanceFinding& finding) {
  std::string text = BalanceMessage(finding);
  // The position already stands in the parentheses, so the text is cut from the last " on line "
  // on.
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
  // Escaped only after FailureText, which must compare the raw path with the message's end.
  return PrintedName(path) + ": " + PrintedName(FailureText(path, message, reason)) + "\n";
}

std::string FailureText(const std::string& path, const std::string& message,
                        const std::string& reason) {
  std::string text = message;
  // "Cannot open file NAME", "Cannot access file NAME": the name of the
  // file the message is about ends it; a source's own name goes in front.
  const std::string suffix = " " + path;
  // For a.c, "Cannot open file a.c" becomes "Cannot open file"; a message that is nothing but the
  // suffix stays whole.
  if (text.size() > suffix.size() &&
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    text.erase(text.size() - suffix.size());
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}
