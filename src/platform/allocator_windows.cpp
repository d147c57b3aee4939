// Windows has no limit on the address space to keep within.
#include "platform/allocator.h"

void BoundAllocatorArenas() {}
