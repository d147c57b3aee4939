#include "run/run_sequence.h"

int RunProgram(int, char**) { return 0; }
