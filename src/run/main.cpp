#include "platform/process.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) { EndProcess(RunProgram(argc, argv)); }
