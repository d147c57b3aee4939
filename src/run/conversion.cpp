// A stand-in for the conversion call, until the engine hands its failures
// back: it runs the read phase and the three writers one after the other on
// the calling thread. Failures the engine still ends the process on end it.
#include "run/conversion.h"

#include <mutex>

#include "intake/line_store.h"
#include "intake/read_phase.h"
#include "keywords/block_stack.h"
#include "platform/text_input.h"
#include "platform/text_output.h"
#include "writers/expanded_file.h"
#include "writers/graphics_file.h"
#include "writers/laid_out_file.h"

struct ConversionWorkspace {};

ConversionWorkspace* NewConversionWorkspace() { return new ConversionWorkspace; }

void DeleteConversionWorkspace(ConversionWorkspace* workspace) { delete workspace; }

void PrepareConversions() { StartOutputGuard(); }

namespace {

void Tell(const ConversionProgress* progress, ConversionStage stage) {
  if (progress != nullptr && progress->stageBegins != nullptr)
    progress->stageBegins(progress->context, stage);
}

void TellStackFull(const ConversionProgress* progress, ConversionStage stage, int64_t count) {
  if (progress != nullptr && progress->stackFull != nullptr)
    progress->stackFull(progress->context, stage, count);
}

// Writes one file; false with the message set when it cannot be.
bool WriteOne(ConversionResult& result, const std::string& name, ConversionStage stage,
              void (*write)(TextOutput&, const LineStore&, ComposeLine), ComposeLine compose,
              const LineStore& store, const ConversionProgress* progress) {
  Tell(progress, stage);
  result.failedStage = stage;
  TextOutput output;
  if (!CreateTextOutput(output, name)) {
    result.message = "\nCannot access file " + name;
    result.status = 1;
    return false;
  }
  int64_t& counter = result.stackFull[static_cast<int>(stage) < 3 ? static_cast<int>(stage) : 0];
  int64_t stackMessages = 0;
  CountStackMessages(&stackMessages);
  write(output, store, compose);
  CountStackMessages(nullptr);
  if (stage != ConversionStage::kStripped) {
    counter = stackMessages;
    TellStackFull(progress, stage, stackMessages);
  }
  if (!CloseTextOutput(output)) {
    result.message = "\nCannot write file " + name;
    result.status = 1;
    return false;
  }
  TextOutput* outputs[] = {&output};
  ReleaseReplacedFiles(outputs, 1, false);
  return true;
}

void WriteLaidOut(TextOutput& output, const LineStore& store, ComposeLine compose) {
  WriteLaidOutText(output, store, compose);
}

void WriteExpanded(TextOutput& output, const LineStore& store, ComposeLine) {
  WriteExpandedText(output, store);
}

void WriteStripped(TextOutput& output, const LineStore& store, ComposeLine) {
  WriteStrippedText(output, store);
}

}  // namespace

ConversionResult ConvertSource(const ConversionRequest& request, ConversionWorkspace*,
                               const ConversionProgress* progress) {
  // Today's output layer has room for one run at a time (shared temporary
  // slots and names): calls take turns.
  static std::mutex oneAtATime;
  std::lock_guard turn(oneAtATime);
  ConversionResult result;
  TextInput source;
  if (request.bytesGiven) {
    OpenMemoryInput(source, request.sourceBytes);
  } else if (!OpenTextInput(source, request.sourceName)) {
    result.message = "\nCannot open file " + request.sourceName;
    result.status = 1;
    return result;
  }
  LineStore store;
  CreateLineStore(store);
  BalanceCheck check;
  check.switches = request.checks;
  Tell(progress, ConversionStage::kReading);
  // The stack is this thread's: a conversion before on it left its entries.
  ResetBlockStack();
  CountStackMessages(&result.stackFull[0]);
  RunReadPhase(source, request.graphicsInput, store,
               AnyBalanceCheck(check.switches) ? &check : nullptr);
  CountStackMessages(nullptr);
  TellStackFull(progress, ConversionStage::kReading, result.stackFull[0]);
  CloseTextInput(source);
  result.findings = std::move(check.findings);

  const ComposeLine graphics = GraphicsLineComposer(
      request.utf8Graphics ? GraphicsCharacters::kUtf8 : GraphicsCharacters::kCp437);
  result.written = WriteOne(result, request.graphicsName, ConversionStage::kGraphics, WriteLaidOut,
                            graphics, store, progress) &&
                   WriteOne(result, request.expandedName, ConversionStage::kExpanded, WriteExpanded,
                            nullptr, store, progress) &&
                   WriteOne(result, request.strippedName, ConversionStage::kStripped, WriteStripped,
                            nullptr, store, progress);
  if (result.written) result.failedStage = ConversionStage::kReading;
  ReleaseLineStore(store);
  return result;
}
