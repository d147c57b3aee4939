// Other POSIX systems size a thread's stack their own way.
#include "platform/helper_thread.h"

size_t HelperThreadStackSize() { return 0; }
