// What ventrix-batch prints for a source: its findings in the compiler's
// message form, which editors' problem matchers and Lazarus' messages window
// read, and a failure in the form of a command's error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "intake/balance_check.h"

// A name as ventrix-batch prints it: each control byte (below 32, and 127)
// as a backslash and three octal digits, so that a line feed or a carriage
// return in a name can neither break a line nor hide what stands before it;
// every other byte, a backslash too, as it is. An empty name is quoted: ''.
std::string PrintedName(const std::string& name);

// Puts the findings in the order an editor lists them: by line, and on one
// line by column ((3,10) before (3,11)); those at one place keep their order.
void PutInEditorOrder(std::vector<BalanceFinding>& findings);

// "PATH(LINE,COLUMN) Warning: Error with parenthesis\n": the system's message
// without "on line N".
std::string FindingLine(const std::string& path, const BalanceFinding& finding);

// "PATH(1,1) Warning: private stack full (N times)\n".
std::string StackFullLine(const std::string& path, int64_t times);

// "PATH: Cannot open file\n", from the conversion's message ("Cannot open
// file PATH"): the name after it left out, the name being in front; with a
// reason, "PATH: Cannot access file NAME (No space left on device)\n".
std::string FailureLine(const std::string& path, const std::string& message,
                        const std::string& reason = "");

// The same message without the path in front and the line feed, its bytes
// as they are.
std::string FailureText(const std::string& path, const std::string& message,
                        const std::string& reason = "");
