// Elsewhere the allocator's arenas are its own affair.
void ShareAllocatorArenas() {}
