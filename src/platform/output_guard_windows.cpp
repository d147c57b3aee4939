// Windows deletes a temporary whose handle closes, however the process ends:
// nothing has to watch over them.
#include "platform/output_guard.h"

void StartOutputGuard() {}

// Nothing is recorded: the runs may keep as many as they like.
int NameRecordRoom() { return 1 << 20; }
