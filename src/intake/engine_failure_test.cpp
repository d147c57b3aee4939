#include "intake/engine_failure.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

namespace {

// Only a literal is a fixed message: a text made at run time may be gone by
// the time the failure is read, so it takes the form that keeps a copy.
static_assert(!std::is_convertible_v<std::string, FixedMessage>);
static_assert(!std::is_convertible_v<std::string_view, FixedMessage>);
static_assert(!std::is_convertible_v<const char*, FixedMessage>);

constexpr FixedMessage kFixed = "Out of string space.";

std::string MessageOf(void (*fail)()) {
  try {
    fail();
  } catch (const EngineFailure& failure) {
    return std::string(failure.Message());
  }
  return "nothing thrown";
}

TEST(EngineFailureTest, EachFormThrowsItsTextAlone) {
  EXPECT_EQ(MessageOf([] { FailConversion(kFixed); }), "Out of string space.");
  EXPECT_EQ(MessageOf([] { FailConversion("Cannot read file"); }), "Cannot read file");
  EXPECT_EQ(MessageOf([] {
              std::string name = "a.pas";
              FailConversion("Cannot open file " + name);
            }),
            "Cannot open file a.pas");
}

}  // namespace
