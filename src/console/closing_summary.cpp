/*
 * Writes the closing text and, below it, the findings and the count of full stacks. The calls are
 * chained by row numbers: each of the first two returns the row where the next may begin, so a
 * summary that wrapped pushes the rest down. On the screen each call that draws ends by parking
 * the cursor at row 23 and showing the screen.
 */
#include "console/closing_summary.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/console_output.h"
#include "platform/screen.h"

namespace {

// Below the summary's empty last row, and two rows above the status message.
constexpr int kFirstFindingRow = 12;
constexpr int kLastFindingRow = 21;
constexpr int kFindingColumn = 8;  // under the summary's text

}  // namespace

int ShowClosingSummary(std::string_view sourceName, std::string_view strippedName,
                       std::string_view expandedName, std::string_view graphicsName) {
  std::string source(sourceName), stripped(strippedName), expanded(expandedName),
      graphics(graphicsName);
  // The leading line feed moves on to row 2, where the text begins.
  SetCursor(1, 1);
  ConsoleWrite("\n\t" + source + " is the original untouched file. " + expanded +
               " is possibly a\n");
  ConsoleWrite("\tbetter looking version of that file. " + stripped + " has all leading\n");
  ConsoleWrite("\tspaces stripped to take up less room on the disk.\n");
  ConsoleWrite("\t" + graphics + " is the file to debug/alter. After editing load this\n");
  ConsoleWrite("\taltered file into VENTRIX as the primary file using some other\n");
  ConsoleWrite("\tname as secondary. VENTRIX automatically produces files\n");
  ConsoleWrite("\tacceptable to the compiler. You have a chance to overwrite\n");
  ConsoleWrite("\tyour original source file " + source + " when using " + graphics + " as the\n");
  ConsoleWrite("\tsource file.\n\n");
  // Read before the cursor is moved away. With short names the text takes rows 2 to 10, and the
  // two line feeds lead to row 12.
  const int rowBelow = CursorRow();
  SetCursor(23, 0);
  ShowScreen();
  return rowBelow;
}

int ShowBalanceFindings(const std::vector<BalanceFinding>& findings, int firstRow) {
  // A summary that wrapped takes rows of its own: the findings start below it
  // and may have fewer rows, but never run into the status row.
  const int first = std::max(firstRow, kFirstFindingRow);
  if (findings.empty()) return first;
  if (!ConsoleShowsScreen()) {
    // For a script: all of them, one a line.
    for (const BalanceFinding& finding : findings) ConsoleWrite(BalanceMessage(finding) + "\n");
    return first;
  }
  // From row 12 there are 10 rows; from row 22 on there are none.
  const int64_t rows = std::max(0, kLastFindingRow - first + 1);
  const int64_t count = static_cast<int64_t>(findings.size());
  // When not all fit, one row is kept for the count: 11 findings in 10 rows show 9 and "... and 2
  // more".
  const int64_t shown = count <= rows ? count : std::max<int64_t>(rows - 1, 0);
  for (int64_t i = 0; i < shown; ++i) {
    SetCursor(first + static_cast<int>(i), kFindingColumn);
    ConsoleWrite(BalanceMessage(findings[static_cast<size_t>(i)]));
  }
  int below = first + static_cast<int>(shown);
  if (shown < count && rows > 0) {
    SetCursor(below++, kFindingColumn);
    ConsoleWrite("... and " + std::to_string(count - shown) + " more");
  }
  SetCursor(23, 0);
  ShowScreen();
  return below;
}

void ShowStackFullCount(int64_t messages, int row) {
  if (messages <= 0 || !ConsoleShowsScreen()) return;
  // One row further than the findings may go, since 10 findings from row 12 return 22; row 23
  // belongs to the status message.
  SetCursor(std::clamp(row, kFirstFindingRow, kLastFindingRow + 1), kFindingColumn);
  ConsoleWrite("private stack full (" + std::to_string(messages) + " times)");
  SetCursor(23, 0);
  ShowScreen();
}
