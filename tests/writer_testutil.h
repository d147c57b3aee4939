// Helpers of the writer tests: stores built straight from stored texts, the
// 21-line program that the layout, graphics and expanded tests share, and a
// scratch directory for the files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "intake/line_store.h"
#include "tests/system_testutil.h"

// A store that gives its two blocks back when the test is done.
struct TestStore {
  LineStore store;
  explicit TestStore(const std::vector<std::string>& texts, int64_t widestLabelColumn = 0) {
    CreateLineStore(store);
    for (const std::string& text : texts) AppendLine(store, text);
    store.widestLabelColumn = widestLabelColumn;
  }
  ~TestStore() { ReleaseLineStore(store); }
  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;
};

inline const std::vector<std::string>& DemoTexts() {
  static const std::vector<std::string> texts = {
      "PROGRAM Demo;",
      "VAR",
      "i, n : INTEGER;",
      "BEGIN",
      "n := 0;",
      "FOR i := 1 TO 3 DO",
      "BEGIN",
      "IF i > 1 THEN BEGIN",
      "n := n + i;",
      "WRITELN(n);",
      "END",
      "ELSE",
      "n := 1;",
      "CASE i OF",
      "1: n := n * 2;",
      "2, 3: BEGIN",
      "n := n - 1;",
      "END;",
      "END;",
      "END;",
      "END.",
  };
  return texts;
}
constexpr int64_t kDemoWidest = 5;

// A fresh directory that goes away with everything in it.
struct TempDirectory {
  std::string path;
  TempDirectory() {
    // A name no directory has yet, on any system.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
      std::string candidate = testing::TempDir() + "ventrix-writers-" + std::to_string(random());
      if (std::filesystem::create_directory(candidate)) path = candidate;
    }
  }
  ~TempDirectory() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  std::string File(std::string_view name) const { return path + "/" + std::string(name); }
};

// The file's bytes, each line ended by a line feed alone: the system's own
// line ends (CR LF on Windows) are tested in the platform's tests.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return WithLineFeeds(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}
