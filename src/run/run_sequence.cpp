#include "run/run_sequence.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "console/closing_summary.h"
#include "console/entry_form.h"
#include "console/run_settings.h"
#include "console/screen_frame.h"
#include "conversion/conversion.h"
#include "naming/output_naming.h"
#include "platform/allocator.h"
#include "platform/console_output.h"
#include "platform/cores.h"
#include "platform/helper_thread.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

// The program's own file name, after the last '/' or '\' of its path.
std::string_view ProgramName(const char* path) {
  std::string_view name = path != nullptr ? path : "";
  size_t last = name.find_last_of("/\\");
  return last == std::string_view::npos ? name : name.substr(last + 1);
}

// Each stage's status line, in the order of the stages.
constexpr std::string_view kStageStatus[] = {"Reading original file", "Writing graphics file",
                                             "Writing expanded file", "Writing stripped file"};

void ShowStage(void*, ConversionStage stage) { ShowStatus(kStageStatus[static_cast<int>(stage)]); }

void ShowStackFull(void*, ConversionStage, int64_t count) {
  for (int64_t i = 0; i < count; ++i) ConsoleWrite("private stack full\n");
}

}  // namespace

void FailRun(std::string_view message) {
  // Written apart: the want of memory may be what failed.
  ConsoleWrite("\n");
  Fatal(message);
}

int RunProgram(int argc, char** argv) {
  StartTerminal();
  BoundAllocatorArenas();
  // Before any thread and before the store: forking is cheap now.
  PrepareConversions();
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

  ConversionRequest request;
  request.sourceName = settings.sourceName;  // opened, and named in its messages, as entered
  StripDirectory(settings.sourceName);
  request.graphicsInput = DeriveOutputNames(settings.sourceName, settings.outputName,
                                            settings.expandedName, settings.graphicsName);
  request.graphicsName = settings.graphicsName;
  request.expandedName = settings.expandedName;
  request.strippedName = settings.outputName;
  request.checks = {settings.parenthesisCheck != 0, settings.singleCommasCheck != 0,
                    settings.doubleCommasCheck != 0};
  request.processors = UsableCores();
  // One source a run: its helper threads are worth having whatever its size,
  // and every path the program takes is the one its tests force.
  request.threadlessBelow = 0;
  request.replaced = ReplacedFiles::kKeptForCaller;

  // Holds the store until the summary is shown.
  ConversionWorkspace* workspace = NewConversionWorkspace();
  const ConversionProgress progress{ShowStage, ShowStackFull, nullptr};
  ConversionResult result = ConvertSource(request, workspace, &progress);
  if (!result.written) FailRun(result.message);

  // The file system takes a while over large old files: they are let go on
  // a thread of their own while the summary shows.
  HelperThread releasing = StartHelperThread([&result] { ReleaseOldFiles(result.oldFiles, true); });
  if (!releasing.joinable()) ReleaseOldFiles(result.oldFiles, true);
  const int rowBelow = ShowClosingSummary(settings.sourceName, settings.outputName,
                                          settings.expandedName, settings.graphicsName);
  const int rowAfter = ShowBalanceFindings(result.findings, rowBelow);
  ShowStackFullCount(result.stackFull[0] + result.stackFull[1] + result.stackFull[2], rowAfter);
  // The memory goes back while the file system frees the replaced files,
  // instead of after them at the end of the process.
  DeleteConversionWorkspace(workspace);
  if (releasing.joinable()) releasing.join();
  return 0;
}
