#include "batch/finding_lines.h"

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
  return path + ": " + FailureText(path, message) + "\n";
}

std::string FailureText(const std::string& path, const std::string& message) {
  std::string text = message;
  // "Cannot open file NAME", "Cannot access file NAME": the name of the
  // file the message is about ends it; a source's own name goes in front.
  const std::string suffix = " " + path;
  if (text.size() > suffix.size() &&
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    text.erase(text.size() - suffix.size());
  return text;
}
