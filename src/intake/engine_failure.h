// A failure that ends one conversion: its message exactly as the program
// prints it ("\nOut of string space.", "\nCannot write file NAME", ...). The
// engine throws it on the conversion's own thread where it meets the failure
// (helper threads only record theirs, for that thread to meet in order); the
// conversion call catches it and hands it back. Nothing in the engine ends
// the process.
#pragma once

#include <string>
#include <string_view>
#include <utility>

struct EngineFailure {
  // A fixed message: thrown without taking memory, as it may be the want of
  // memory that it reports.
  std::string_view fixed;
  std::string named;  // else one that names a file
  // The system's error behind it, where one is known (platform/system_errors.h).
  int error = 0;
  std::string_view Message() const { return named.empty() ? fixed : std::string_view(named); }
};

// With a message of static storage.
[[noreturn]] inline void FailConversion(std::string_view fixed) { throw EngineFailure{fixed, {}}; }
[[noreturn]] inline void FailConversion(std::string named, int error = 0) {
  throw EngineFailure{{}, std::move(named), error};
}
