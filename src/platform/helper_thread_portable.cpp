// Other POSIX systems size threads and arenas their own way.
#include "platform/helper_thread.h"

void BoundHelperThreadMemory() {}
