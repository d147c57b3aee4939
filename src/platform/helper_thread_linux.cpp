// What only glibc's allocator needs of the helper threads.
#include <malloc.h>

// Every new thread would get an allocator arena of its own, and the memory
// one thread frees would then serve no other: with a handful of threads that
// is a few MB more at the peak for nothing. Two arenas are shared instead;
// the helpers allocate little, and rarely.
void ShareAllocatorArenas() { mallopt(M_ARENA_MAX, 2); }
