// Windows deletes a temporary whose handle closes, however the process ends:
// nothing has to watch over them.
#include "platform/output_guard.h"

void StartOutputGuard() {}
