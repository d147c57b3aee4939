// Windows takes committed pages at their first write: the caller writes them.
#include "platform/memory_pages.h"

bool PlaceMemoryPages(void*, size_t) { return false; }
