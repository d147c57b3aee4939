// On Linux a thread's stack is by default as large as the main thread's
// limit (8 MB): each helper asks for what helpers need instead, so that its
// address space stays small.
#include "platform/helper_thread.h"

size_t HelperThreadStackSize() { return kHelperThreadStack; }
