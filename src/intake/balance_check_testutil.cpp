/*
 * Feeds a source held in memory line by line through one BalanceCheck and returns its findings
 * once the check is finished.
 */
#include "intake/balance_check_testutil.h"

#include <string>
#include <utility>

#include "intake/source_reader.h"
#include "platform/text_input.h"

std::vector<BalanceFinding> CheckSourceBalance(std::string_view source, bool graphicsInput,
                                               const BalanceSwitches& switches) {
  TextInput input;
  OpenMemoryInput(input, source);
  BalanceCheck check;
  check.switches = switches;
  std::string line;
  int64_t number = 0;
  int result;
  // The line that comes with kInputEnded is checked too, so even an empty source gives one call,
  // numbered 1.
  do {
    result = ReadSourceLine(input, line, graphicsInput);
    CheckBalanceLine(check, line, ++number);
  } while (result != kInputEnded);
  FinishBalanceCheck(check);
  return std::move(check.findings);
}
