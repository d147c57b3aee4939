/*
 * Packs both pointers into a ReadPhaseOptions, whose type makes the inner call pick the other
 * RunReadPhase overload.
 */
#include "intake/read_phase_testutil.h"

void RunReadPhase(TextInput& source, bool graphicsInput, LineStore& store, BalanceCheck* check,
                  BlockStack* caseStack) {
  ReadPhaseOptions options;
  options.check = check;
  options.caseStack = caseStack;
  RunReadPhase(source, graphicsInput, store, options);
}
