#include "batch/batch_run.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "batch/batch_options.h"
#include "batch/finding_lines.h"
#include "batch/output_mapping.h"
#include "batch/page_index.h"
#include "batch/progress_line.h"
#include "batch/source_walk.h"
#include "conversion/conversion.h"
#include "platform/cores.h"
#include "platform/helper_thread.h"
#include "platform/standard_streams.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  std::string output;  // for standard output: the findings' lines
  std::string error;   // for standard error: the failure's line
  bool failed = false;
  PageIndexRow row;  // with --html and -o, for the index
};

struct Batch {
  const BatchOptions* options = nullptr;
  std::vector<FoundSource> sources;
  std::vector<SourceOutputs> outputs;
  int processors = 1;  // each conversion's share
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;  // the printing thread waits for the next outcome
  std::vector<std::unique_ptr<Outcome>> outcomes;
  std::vector<std::string> converting;  // what each worker converts now (under the mutex)
  std::vector<PageIndexRow> rows;       // with --html and -o, in the order found
};

Outcome Convert(Batch& batch, size_t index, ConversionWorkspace* workspace) {
  const FoundSource& source = batch.sources[index];
  const SourceOutputs& names = batch.outputs[index];
  Outcome outcome;
  outcome.row.path = source.path;
  if (!source.problem.empty()) {
    outcome.error = source.path + ": " + source.problem + "\n";
    outcome.failed = true;
    outcome.row.failure = source.problem;
    return outcome;
  }
  if (!names.folder.empty()) {
    // The conversion says "Cannot access file" where the folder cannot be made.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(names.folder), ignored);
  }
  ConversionRequest request;
  request.sourceName = source.path;
  request.graphicsInput = names.graphicsInput;
  request.graphicsName = names.graphicsName;
  request.expandedName = names.expandedName;
  request.strippedName = names.strippedName;
  if (batch.options->html) request.pageName = names.pageName;
  request.checks = batch.options->checks;
  request.utf8Graphics = batch.options->utf8Graphics;
  request.processors = batch.processors;
  ConversionResult result = ConvertSource(request, workspace);
  if (!result.written) {
    outcome.error = FailureLine(source.path, result.message);
    outcome.failed = true;
    outcome.row.failure = FailureText(source.path, result.message);
    return outcome;
  }
  const int64_t stackFull = result.stackFull[0] + result.stackFull[1] + result.stackFull[2];
  outcome.row = {source.path,
                 PageLink(names.pageName, batch.options->outputFolder),
                 "",
                 result.page.storedLines,
                 result.page.deepestLevel,
                 result.findings.size(),
                 stackFull};
  if (stackFull > 0) outcome.output += StackFullLine(source.path, stackFull);
  for (const BalanceFinding& finding : result.findings)
    outcome.output += FindingLine(source.path, finding);
  return outcome;
}

void Work(Batch& batch, size_t worker) {
  ConversionWorkspace* workspace = NewConversionWorkspace();
  for (;;) {
    const size_t index = batch.next.fetch_add(1);
    if (index >= batch.sources.size()) break;
    {
      std::lock_guard lock(batch.mutex);
      batch.converting[worker] = batch.sources[index].path;
    }
    auto outcome = std::make_unique<Outcome>(Convert(batch, index, workspace));
    {
      std::lock_guard lock(batch.mutex);
      batch.outcomes[index] = std::move(outcome);
    }
    batch.finished.notify_one();
  }
  DeleteConversionWorkspace(workspace);
}

// Prints the outcomes in order, with the progress line on a terminal.
struct Printer {
  bool progress = false;  // standard error is a terminal and -q not given
  Clock::time_point start = Clock::now();
  bool shown = false;  // the progress line stands on the terminal
  bool outputFailed = false;
  bool anyFailed = false;
  ProgressCounts counts;
  std::vector<PageIndexRow>* rows = nullptr;  // the index's, when one is written

  void ClearProgress() {
    if (shown) WriteStandardError(ClearedProgressLine());
    shown = false;
  }

  void ShowProgress() {
    if (!progress || Clock::now() - start < std::chrono::milliseconds(kProgressDelayMilliseconds))
      return;
    WriteStandardError(ProgressLine(counts));
    shown = true;
  }

  void Print(const Outcome& outcome, uint64_t size) {
    if (!outcome.output.empty() || !outcome.error.empty()) ClearProgress();
    // Once standard output has failed nothing more is sent to it; the files
    // are still written.
    if (!outcome.output.empty() && !outputFailed && !WriteStandardOutput(outcome.output))
      outputFailed = true;
    if (!outcome.error.empty()) WriteStandardError(outcome.error);
    anyFailed = anyFailed || outcome.failed;
    if (rows != nullptr) rows->push_back(outcome.row);
    ++counts.done;
    counts.bytesDone += size;
  }
};

int ConvertAll(Batch& batch, int jobs) {
  const size_t count = batch.sources.size();
  batch.outcomes.resize(count);
  Printer printer;
  printer.progress = !batch.options->quiet && StandardErrorIsTerminal();
  printer.counts.found = count;
  if (batch.options->html && !batch.options->outputFolder.empty()) printer.rows = &batch.rows;
  for (const FoundSource& source : batch.sources) printer.counts.bytesFound += source.size;

  std::vector<HelperThread> workers;
  batch.converting.assign(static_cast<size_t>(jobs), std::string());
  if (jobs > 1) {
    for (int w = 0; w < jobs; ++w) {
      HelperThread thread = StartHelperThread([&batch, w] { Work(batch, static_cast<size_t>(w)); });
      if (thread.joinable()) workers.push_back(std::move(thread));
    }
  }
  if (workers.empty()) {
    // One at a time on this thread: one job, or no thread to be had.
    ConversionWorkspace* workspace = NewConversionWorkspace();
    for (size_t index = 0; index < count; ++index) {
      printer.counts.current = batch.sources[index].path;
      printer.ShowProgress();
      printer.Print(Convert(batch, index, workspace), batch.sources[index].size);
    }
    DeleteConversionWorkspace(workspace);
  } else {
    for (size_t index = 0; index < count; ++index) {
      std::unique_ptr<Outcome> outcome;
      {
        std::unique_lock lock(batch.mutex);
        while (batch.outcomes[index] == nullptr) {
          if (printer.progress) {
            batch.finished.wait_for(lock, std::chrono::milliseconds(100));
            for (const std::string& path : batch.converting)
              if (!path.empty()) printer.counts.current = path;
            lock.unlock();
            printer.ShowProgress();
            lock.lock();
          } else {
            batch.finished.wait(lock);
          }
        }
        outcome = std::move(batch.outcomes[index]);
      }
      printer.Print(*outcome, batch.sources[index].size);
    }
    for (HelperThread& worker : workers) worker.join();
  }
  printer.ClearProgress();
  if (printer.outputFailed) {
    WriteStandardError("ventrix-batch: Cannot write standard output\n");
    return 1;
  }
  return printer.anyFailed ? 1 : 0;
}

}  // namespace

int RunBatch(const std::vector<std::string>& arguments) {
  BatchOptions options;
  std::string complaint;
  if (!ParseBatchOptions(arguments, options, complaint)) {
    WriteStandardError("ventrix-batch: " + complaint + "\n" + BatchUsage(false, kDefaultJobsCap));
    return 2;
  }
  if (options.help || options.version) {
    const std::string text = options.help ? BatchUsage(true, kDefaultJobsCap) : BatchVersion();
    if (!WriteStandardOutput(text)) {
      WriteStandardError("ventrix-batch: Cannot write standard output\n");
      return 1;
    }
    return 0;
  }

  Batch batch;
  batch.options = &options;
  batch.sources = FindSources(options.paths);
  batch.outputs.reserve(batch.sources.size());
  for (const FoundSource& source : batch.sources)
    batch.outputs.push_back(MapOutputNames(source, options.outputFolder));
  size_t first, second;
  if (FindOutputClash(batch.outputs, first, second)) {
    const SourceOutputs& names = batch.outputs[first];
    WriteStandardError("ventrix-batch: " + batch.sources[first].path + " and " +
                       batch.sources[second].path + " would write the same files (" +
                       names.graphicsName + ", " + names.expandedName + ", " + names.strippedName +
                       "); nothing written\n");
    return 2;
  }

  const int cores = UsableCores();
  int jobs = options.jobs > 0 ? options.jobs : DefaultBatchJobs(cores, kDefaultJobsCap);
  if (static_cast<size_t>(jobs) > batch.sources.size())
    jobs = static_cast<int>(batch.sources.size() > 0 ? batch.sources.size() : 1);
  batch.processors = cores / jobs > 1 ? cores / jobs : 1;
  int status = ConvertAll(batch, jobs);
  std::string message;
  if (options.html && !options.outputFolder.empty() &&
      !WritePageIndex(options.outputFolder, batch.rows, message)) {
    const std::string name = PageIndexName(options.outputFolder);
    WriteStandardError(FailureLine(name, message));
    status = 1;
  }
  return status;
}
