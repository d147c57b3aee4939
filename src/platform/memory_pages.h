// Pages of fresh memory put in place before the bytes are written, on a
// thread that has the time, so that the thread writing them does not stop at
// the first write of each page.
#pragma once

#include <cstddef>

// Has the system put pages under the bytes now, as a first write of each
// would, without writing them; memory there keeps what it holds. False when
// it cannot (no such call, or the memory refused): the caller touches the
// pages itself, if it wants them, by writing them. From the system parts
// (memory_pages_linux.cpp, memory_pages_portable.cpp,
// memory_pages_windows.cpp).
bool PlaceMemoryPages(void* bytes, size_t size);
