/*
 * Makes a new scratch folder by trying random names until one is free.
 */
#include "tests/system_testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

std::string MakeScratchFolder(const std::string& prefix) {
  // A name no folder has yet, on any system.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = testing::TempDir() + prefix + std::to_string(random());
    std::error_code error;
    // False without an error means the name is taken, so another is tried.
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  ADD_FAILURE() << "no scratch folder under " << testing::TempDir();
  return testing::TempDir();
}
