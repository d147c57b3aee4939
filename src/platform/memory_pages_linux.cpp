// Linux puts the pages in place in one call (MADV_POPULATE_WRITE, from
// 5.14), at about two thirds of the cost of taking them one first write at a
// time.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/memory_pages.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

bool PlaceMemoryPages(void* bytes, size_t size) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The whole pages in the range; the part pages at its ends are each taken
  // by a first write, as any page the call leaves.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes) + size) & ~(page - 1);
  if (to <= from) return true;
  return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
}
