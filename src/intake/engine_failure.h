// A failure that ends one conversion: its message, the text alone ("Out of
// string space.", "Cannot write file NAME", ...); how a program shows it is
// the program's. The engine throws it on the conversion's own thread where it
// meets the failure (helper threads only record theirs, for that thread to
// meet in order); the conversion call catches it and hands it back. Nothing
// in the engine ends the process.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// A message of static storage: made only at compile time, from a string
// literal, so that no text that goes away can be one.
class FixedMessage {
 public:
  constexpr FixedMessage() = default;
  template <size_t N>
  consteval FixedMessage(const char (&text)[N]) : text_(text, N - 1) {}
  constexpr std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

struct EngineFailure {
  // A fixed message: thrown without taking memory, as it may be the want of
  // memory that it reports.
  FixedMessage fixed;
  std::string named;  // else one that names a file
  // The system's error behind it, where one is known (platform/system_errors.h).
  int error = 0;
  std::string_view Message() const {
    return named.empty() ? fixed.Text() : std::string_view(named);
  }
};

[[noreturn]] inline void FailConversion(FixedMessage fixed) { throw EngineFailure{fixed, {}}; }
// A message made at run time (one that names a file), with the system's
// error behind it where one is known; only a std::string, so that a literal
// takes the fixed form.
template <typename Text>
requires std::same_as<Text, std::string>
[[noreturn]] void FailConversion(Text named, int error = 0) {
  throw EngineFailure{{}, std::move(named), error};
}
