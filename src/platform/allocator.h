// The C library's allocator, as a whole program sets it up: a setting of the
// process, for a program to make once, before any thread, and never for a
// unit that a program calls.
#pragma once

// Under a limit on the address space, has every thread allocate from the one
// arena the process starts with, so that a run that fits a limit on one
// processor fits it with threads too (on Linux with the GNU C library each
// further arena reserves 64 MB); without a limit, and on other systems,
// nothing. From the system parts (allocator_linux.cpp, allocator_portable.cpp,
// allocator_windows.cpp).
void BoundAllocatorArenas();
