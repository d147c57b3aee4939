#include "platform/memory_pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

// Whatever the system does with the pages, the bytes stay what they were,
// also in the part pages at the range's ends and just outside it.
TEST(MemoryPagesTest, PlacingPagesKeepsTheBytes) {
  std::vector<unsigned char> memory(1 << 20);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<unsigned char>(i * 7 + 1);
  const std::vector<unsigned char> before = memory;
  PlaceMemoryPages(memory.data() + 3, memory.size() - 10);
  PlaceMemoryPages(memory.data() + 5, 0);
  EXPECT_TRUE(memory == before);
}

}  // namespace
