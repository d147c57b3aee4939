/*
 * Caps glibc's malloc arenas at one when address space is limited.
 */
#include <malloc.h>

#include "platform/allocator.h"
#include "platform/cores.h"

void BoundAllocatorArenas() {
  if (AddressSpaceLimit() != 0) mallopt(M_ARENA_MAX, 1);
}
