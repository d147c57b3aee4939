// Other POSIX systems have no portable call for it: the caller writes the
// pages.
#include "platform/memory_pages.h"

bool PlaceMemoryPages(void*, size_t) { return false; }
