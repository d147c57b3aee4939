// Other POSIX systems' allocators reserve their arenas their own way.
#include "platform/allocator.h"

void BoundAllocatorArenas() {}
