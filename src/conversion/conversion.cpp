#include "conversion/conversion.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "conversion/output_files.h"
#include "intake/engine_failure.h"
#include "intake/line_store.h"
#include "intake/read_phase.h"
#include "platform/cores.h"
#include "platform/text_input.h"
#include "platform/text_output.h"
#include "writers/laid_out_file.h"

struct ConversionWorkspace {
  LineStore store;
  LineOrigins origins;  // of the store's lines, when a page is asked for
  // Text blocks of earlier sources, for the read-ahead to fill again.
  std::vector<std::unique_ptr<std::string>> spareTexts;
  // The source's own block, kept from one small source to the next.
  std::unique_ptr<char[]> inputBlock;
  size_t inputBlockSize = 0;
};

namespace {

// The block a small source is read in, of about its size: for the read to
// find the end of the file at once.
constexpr size_t kSmallInputBlock = kThreadlessSourceBytes + 4096;

void ReadingBegins(const ConversionProgress* progress) {
  if (progress != nullptr && progress->stageBegins != nullptr)
    progress->stageBegins(progress->context, ConversionStage::kReading);
}

void ReadingStackFull(const ConversionProgress* progress, ConversionResult& result, int64_t count) {
  result.stackFull[0] = count;
  if (progress != nullptr && progress->stackFull != nullptr)
    progress->stackFull(progress->context, ConversionStage::kReading, count);
}

// Reads the source into the workspace's store: the read phase and its checks.
void ReadSource(const ConversionRequest& request, ConversionWorkspace& workspace, TextInput& source,
                int processors, ConversionResult& result, const ConversionProgress* progress) {
  LineStore& store = workspace.store;
  EmptyLineStore(store, workspace.spareTexts);
  store.memoryLimit = request.memoryLimit;
  CreateLineStore(store);

  // The checks report what they find; they never stop the run.
  BalanceCheck check;
  check.switches = request.checks;
  ReadPhaseOptions options;
  options.check = AnyBalanceCheck(check.switches) ? &check : nullptr;
  options.processors = processors;
  options.spareTexts = &workspace.spareTexts;
  BlockStack caseStack;
  options.caseStack = &caseStack;
  if (!request.pageName.empty()) options.origins = &workspace.origins;
  ReadingBegins(progress);
  try {
    RunReadPhase(source, request.graphicsInput, store, options);
  } catch (...) {
    ReadingStackFull(progress, result, caseStack.fullPushes);
    throw;
  }
  ReadingStackFull(progress, result, caseStack.fullPushes);
  result.findings = std::move(check.findings);
}

// The laid-out files not made still give their "private stack full" counts
// when asked: one layout pass, composing nothing, is each file's pass.
void CountPassesNotRun(const ConversionRequest& request, const LineStore& store,
                       ConversionResult& result) {
  const bool graphics = (request.outputs & OutputBit(ConversionStage::kGraphics)) != 0;
  const bool expanded = (request.outputs & OutputBit(ConversionStage::kExpanded)) != 0;
  if (!request.stackFullOfEveryPass || (graphics && expanded)) return;
  const int64_t count = LayoutStackFull(store);
  if (!graphics) result.stackFull[static_cast<int>(ConversionStage::kGraphics)] = count;
  if (!expanded) result.stackFull[static_cast<int>(ConversionStage::kExpanded)] = count;
}

void Convert(const ConversionRequest& request, ConversionWorkspace& workspace,
             ConversionResult& result, const ConversionProgress* progress) {
  result.failedStage = ConversionStage::kReading;
  TextInput source;
  if (request.bytesGiven) {
    OpenMemoryInput(source, request.sourceBytes);
    source.name = request.sourceName;
  } else if (request.sourceStream >= 0) {
    OpenTextInputStream(source, request.sourceStream, request.sourceName);
  } else if (request.sourceFolder != kNoFolder
                 ? !OpenTextInputIn(source, request.sourceFolder, request.sourceEntry, true,
                                    request.sourceName)
                 : !OpenTextInputIn(source, kNoFolder, request.sourceName,
                                    request.sourceRegularOnly, request.sourceName)) {
    FailConversion("Cannot open file " + request.sourceName, source.error);
  }
  OutputRules rules = request.outputRules;
  if (request.permissionsOfTheSource && source.permissions >= 0)
    rules.newFilePermissions = source.permissions | 0200;
  int processors = std::min(std::max(request.processors, 1), UsableCores());
  const bool small = source.sizeHint > 0 && source.sizeHint < request.threadlessBelow;
  if (small) {
    processors = 1;
    // Read in one block of the workspace's, which the next small source
    // takes again.
    if (workspace.inputBlock == nullptr) {
      workspace.inputBlock = std::make_unique_for_overwrite<char[]>(kSmallInputBlock);
      workspace.inputBlockSize = kSmallInputBlock;
    }
    source.block = std::move(workspace.inputBlock);
    source.blockSize = workspace.inputBlockSize;
  }
  try {
    ReadSource(request, workspace, source, processors, result, progress);
  } catch (...) {
    if (small) workspace.inputBlock = std::move(source.block);
    CloseTextInput(source);
    throw;
  }
  if (small) workspace.inputBlock = std::move(source.block);
  // A stream is read to its end, past a Ctrl-Z too: its writer may not be
  // done.
  if (request.sourceStream >= 0) DrainTextInput(source);
  // The whole source is in the store now; closing it first lets a graphics
  // file read back be rewritten under its own name.
  CloseTextInput(source);
  if (OutputsMade(request) == kNoOutputs) {
    CountPassesNotRun(request, workspace.store, result);
    result.written = true;
    return;
  }
  if (request.outputFolder != nullptr && request.outputStream < 0) {
    result.failedStage = ConversionStage::kGraphics;
    int error = 0;
    rules.folder = request.outputFolder(request.outputFolderContext, error);
    if (rules.folder == kNoFolder)
      FailConversion("Cannot access file " + request.graphicsName, error);
  }
  WriteOutputFiles(request, rules, workspace.store,
                   request.pageName.empty() ? nullptr : &workspace.origins, processors, result,
                   progress);
  CountPassesNotRun(request, workspace.store, result);
  result.written = true;
}

}  // namespace

ConversionWorkspace* NewConversionWorkspace() { return new ConversionWorkspace; }

void DeleteConversionWorkspace(ConversionWorkspace* workspace) {
  if (workspace == nullptr) return;
  ReleaseLineStore(workspace->store);
  delete workspace;
}

void PrepareConversions() { StartOutputGuard(); }

void ReleaseOldFiles(OldFiles& files, bool afterTheProcess) {
  constexpr size_t kFiles = std::size(OldFiles{}.handles);
  TextOutput outputs[kFiles];
  TextOutput* held[kFiles];
  for (size_t i = 0; i < kFiles; ++i) {
    outputs[i].replaced = files.handles[i];
    files.handles[i] = -1;
    held[i] = &outputs[i];
  }
  ReleaseReplacedFiles(held, kFiles, afterTheProcess);
}

ConversionResult ConvertSource(const ConversionRequest& request, ConversionWorkspace* workspace,
                               const ConversionProgress* progress) {
  ConversionResult result;
  std::unique_ptr<ConversionWorkspace, void (*)(ConversionWorkspace*)> own(
      workspace == nullptr ? NewConversionWorkspace() : nullptr, DeleteConversionWorkspace);
  ConversionWorkspace& used = workspace != nullptr ? *workspace : *own;
  try {
    Convert(request, used, result, progress);
  } catch (const EngineFailure& failure) {
    result.message = failure.Message();
    result.error = failure.error;
  } catch (const std::exception&) {
    // The engine throws nothing else itself; the standard library throws only
    // when a resource is refused (memory, above all: std::bad_alloc, or a
    // size beyond what can be had; a lock or a thread), beyond what the
    // stages name: the stage's want of memory. (A catch of everything would
    // also stop a cancelled thread's unwinding, which must go on.)
    result.message = result.failedStage == ConversionStage::kReading
                         ? std::string(kOutOfStringSpaceMessage.Text())
                         : std::string(kOutOfMemoryMessage.Text());
  }
  if (!result.message.empty()) {
    result.written = false;
    result.status = 1;
  }
  return result;
}
