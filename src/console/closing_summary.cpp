#include "console/closing_summary.h"

#include <string>

#include "platform/console_output.h"
#include "platform/screen.h"

void ShowClosingSummary(std::string_view sourceName, std::string_view strippedName,
                        std::string_view expandedName, std::string_view graphicsName) {
  std::string source(sourceName), stripped(strippedName), expanded(expandedName),
      graphics(graphicsName);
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
  SetCursor(23, 0);
  ShowScreen();
}
