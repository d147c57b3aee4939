// What ventrix-batch prints for a source: its findings in the compiler's
// message form, which editors' problem matchers and Lazarus' messages window
// read, and a failure in the form of a command's error.
#pragma once

#include <cstdint>
#include <string>

#include "intake/balance_check.h"

// "PATH(LINE,COLUMN) Warning: Error with parenthesis\n": the system's message
// without "on line N".
std::string FindingLine(const std::string& path, const BalanceFinding& finding);

// "PATH(1,1) Warning: private stack full (N times)\n".
std::string StackFullLine(const std::string& path, int64_t times);

// "PATH: Cannot open file\n", from the conversion's message ("Cannot open
// file PATH"): the name after it left out, the name being in front.
std::string FailureLine(const std::string& path, const std::string& message);

// The same message without the path in front and the line feed.
std::string FailureText(const std::string& path, const std::string& message);
