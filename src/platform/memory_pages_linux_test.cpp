#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/memory_pages.h"

namespace {

long MinorFaultsOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Fresh memory whose pages are placed is resident at once, and its first
// writes then take no page faults; what it held before stays.
TEST(MemoryPagesLinuxTest, PlacedPagesAreThereBeforeTheFirstWrite) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = 256;
  void* mapped =
      mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* memory = static_cast<char*>(mapped);
  memory[5 * page + 1] = 'x';
  // From inside the first page to inside the last: both part pages are left.
  ASSERT_TRUE(PlaceMemoryPages(memory + 1, pages * page - 2));
  std::vector<unsigned char> resident(pages);
  ASSERT_EQ(mincore(memory, pages * page, resident.data()), 0);
  for (size_t i = 1; i + 1 < pages; ++i) EXPECT_TRUE(resident[i] & 1) << "page " << i;
  EXPECT_EQ(memory[5 * page + 1], 'x');
  EXPECT_EQ(memory[7 * page], 0);
  // Unplaced, these writes fault once a page; a sanitizer build's checks of
  // them fault on their own shadow memory too, about once in eight pages.
  const long before = MinorFaultsOfThisThread();
  for (size_t i = 1; i + 1 < pages; ++i) memory[i * page] = 'y';
  EXPECT_LT(MinorFaultsOfThisThread() - before, static_cast<long>(pages / 4));
  munmap(mapped, pages * page);
}

}  // namespace
