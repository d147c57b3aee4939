#include "run/run_sequence.h"

#include <string>
#include <string_view>

#include "console/closing_summary.h"
#include "console/entry_form.h"
#include "console/screen_frame.h"
#include "intake/balance_check.h"
#include "intake/line_store.h"
#include "intake/read_phase.h"
#include "keywords/block_stack.h"
#include "platform/console_output.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/text_input.h"
#include "platform/text_output.h"
#include "run/output_files.h"
#include "run/output_naming.h"
#include "run/run_settings.h"

namespace {

// The program's own file name, after the last '/' or '\' of its path.
std::string_view ProgramName(const char* path) {
  std::string_view name = path != nullptr ? path : "";
  size_t last = name.find_last_of("/\\");
  return last == std::string_view::npos ? name : name.substr(last + 1);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  StartTerminal();
  // Before any thread and before the store: forking is cheap now.
  StartOutputGuard();
  ClearScreen();

  if (argc > 1) {
    ClearScreen();
    SetCursor(10, 20);
    ConsoleWrite("\n\t\tProgram ");
    ConsoleWrite(ProgramName(argv[0]));
    ConsoleWrite(" does not accept arguments");
    SetCursor(23, 0);
    return 1;
  }

  RunSettings settings;
  int top, left, bottom, right;
  ClearScreen();
  MeasureFormLines(kFormLines, top, left, bottom, right);
  DrawFormFrame(top, left, bottom, right);
  RunEntryForm(kFormLines, top, left, settings);
  ClearScreen();

  TextInput source;
  if (!OpenTextInput(source, settings.sourceName))
    Fatal("\nCannot open file " + settings.sourceName);
  StripDirectory(settings.sourceName);
  settings.graphicsInput = DeriveOutputNames(settings.sourceName, settings.outputName,
                                             settings.expandedName, settings.graphicsName);

  static LineStore store;  // lives until the run's last file is written
  CreateLineStore(store);

  // The checks report what they find; they never stop the run.
  BalanceCheck check;
  check.switches = {settings.parenthesisCheck != 0, settings.singleCommasCheck != 0,
                    settings.doubleCommasCheck != 0};
  ShowStatus("Reading original file");
  RunReadPhase(source, settings.graphicsInput, store,
               AnyBalanceCheck(check.switches) ? &check : nullptr);
  // The whole source is in the store now; closing it first lets a graphics
  // file read back be rewritten under its own name.
  CloseTextInput(source);

  WriteOutputFiles(settings.graphicsName, settings.expandedName, settings.outputName, store);

  const int rowBelow = ShowClosingSummary(settings.sourceName, settings.outputName,
                                          settings.expandedName, settings.graphicsName);
  const int rowAfter = ShowBalanceFindings(check.findings, rowBelow);
  ShowStackFullCount(StackMessagesWritten(), rowAfter);
  // The memory goes back while the file system frees the replaced files,
  // instead of after them at the end of the process.
  ReleaseLineStore(store);
  FinishOutputFiles();
  return 0;
}
