#include "batch/batch_run.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "batch/batch_options.h"
#include "batch/finding_lines.h"
#include "batch/folder_table.h"
#include "batch/group_flush.h"
#include "batch/output_mapping.h"
#include "batch/page_index.h"
#include "batch/progress_line.h"
#include "batch/source_walk.h"
#include "conversion/conversion.h"
#include "platform/cores.h"
#include "platform/file_limits.h"
#include "platform/helper_thread.h"
#include "platform/output_guard.h"
#include "platform/standard_streams.h"
#include "platform/system_errors.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one job holds at most while it converts: the source, three
// temporaries, three old files held across their renames, one more while an
// old file's access is copied, and the folders of a name reached through a
// link; and the temporaries' names in the output guard's records.
constexpr int kFilesPerJob = 12;
constexpr int kNameRecordsPerJob = 3;
// The record that puts a waiting group's files in place takes for a name
// while it links one.
constexpr int kNameRecordsToPlace = 1;
// Files left over for standard streams and what the libraries open.
constexpr int kSpareFiles = 8;
// More jobs than this only cost threads and memory: beyond the processors,
// the disk is all they wait on.
constexpr int kMostJobs = 256;

struct Outcome {
  std::string output;  // for standard output: the findings' lines
  std::string error;   // for standard error: the failure's line
  bool failed = false;
  bool found = false;  // the source has a finding of the checks
  // Standard output, given the source's file (--stdout), could not be
  // written.
  bool outputFailed = false;
  PageIndexRow row;  // with --html and -o, for the index
};

// The message of a source whose files would go beside it, where it has no
// folder of its own.
constexpr char kNotARegularFile[] = "Not a regular file (use -o, --stdout or --check)";

// The conversion's stage that writes the file --stdout asks for.
ConversionStage StageOf(StandardOutputFile file) {
  switch (file) {
    case StandardOutputFile::kGraphics: return ConversionStage::kGraphics;
    case StandardOutputFile::kExpanded: return ConversionStage::kExpanded;
    case StandardOutputFile::kPage: return ConversionStage::kPage;
    default: return ConversionStage::kStripped;
  }
}

struct Batch {
  const BatchOptions* options = nullptr;
  // How the run writes: the three files of each source (beside it, or under
  // -o), one file to standard output (--stdout), or nothing (--check).
  bool toStandardOutput = false;
  bool writesNothing = false;
  bool besideSources = false;  // the files, each beside its source
  FolderTable folders;
  std::vector<FoundSource> sources;
  std::vector<SourceOutputs> outputs;
  int processors = 1;  // each conversion's share
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;  // the printing thread waits for the next outcome
  std::vector<std::unique_ptr<Outcome>> outcomes;
  // Of the sources whose files wait for their group's flush: what is printed
  // once they are in place.
  std::vector<std::unique_ptr<Outcome>> waitingOutcomes;
  std::vector<std::string> converting;  // what each worker converts now (under the mutex)
  // The jobs converting now (not waiting out a shortage), and the
  // conversions ended so far, under the mutex: a job short of what its
  // process may hold waits for another's end.
  int active = 0;
  uint64_t ended = 0;
  std::condition_variable jobEnded;
  int outputBase = -1;  // -o's own folder in the table
  // Files that replace old ones, waiting to be made durable a group at a
  // time; and the old files, let go of off the jobs' way.
  GroupFlush group;
};

// The system's reason, where the user is to hear of it.
std::string Reason(int error) {
  return CureOf(error) == ErrorCure::kNone ? "" : SystemErrorText(error);
}

// The output folder, asked for by the conversion once the source is read.
struct OutputFolderAsk {
  FolderTable* folders;
  int folder;
  bool held = false;
};

FolderHandle AskOutputFolder(void* context, int& error) {
  OutputFolderAsk& ask = *static_cast<OutputFolderAsk*>(context);
  const FolderHandle handle = AcquireFolder(*ask.folders, ask.folder, error);
  ask.held = handle != kNoFolder;
  return handle;
}

// One try at the source, its folders held while it converts; the output
// folder stays held while its files wait for their group (result.kept).
ConversionResult ConvertOnce(Batch& batch, size_t index, ConversionRequest& request,
                             ConversionWorkspace* workspace) {
  const FoundSource& source = batch.sources[index];
  ConversionResult result;
  if (!source.named) {
    int error = 0;
    request.sourceFolder = AcquireFolder(batch.folders, source.folder, error);
    if (request.sourceFolder == kNoFolder) {
      result.message = "Cannot open file " + source.path;
      result.error = error;
      return result;
    }
  }
  OutputFolderAsk ask{&batch.folders, batch.outputs[index].folder};
  // Only files need a folder: --stdout and --check make none.
  const bool files = request.outputs != kNoOutputs && request.outputStream < 0;
  if (files) {
    request.outputFolder = AskOutputFolder;
    request.outputFolderContext = &ask;
  }
  result = ConvertSource(request, workspace);
  if (result.written && files && result.kept == nullptr)
    NoteFolderFilled(batch.folders, ask.folder);
  if (ask.held && result.kept == nullptr) ReleaseFolder(batch.folders, ask.folder);
  if (!source.named) ReleaseFolder(batch.folders, source.folder);
  return result;
}

// A job short of what its process may hold (open files, the guard's
// records) gives back what it can and waits for another job's end; true to
// try again. With no other job running it tries once more, then fails.
bool AwaitAnotherJobsEnd(Batch& batch, uint64_t& seen, bool& triedAlone) {
  CloseUnusedFolders(batch.folders);
  std::unique_lock lock(batch.mutex);
  --batch.active;
  // A group being flushed gives back what it holds as a job's end does.
  batch.jobEnded.wait(lock, [&] {
    return batch.ended != seen || (batch.active == 0 && !GroupPending(batch.group));
  });
  ++batch.active;
  if (batch.ended != seen) {
    seen = batch.ended;
    return true;
  }
  if (triedAlone) return false;
  triedAlone = true;
  return true;
}

// The source converted, and what to print of it; null when its files wait
// for their group's flush, which tells it then.
std::unique_ptr<Outcome> Convert(Batch& batch, size_t index, ConversionWorkspace* workspace) {
  const FoundSource& source = batch.sources[index];
  const SourceOutputs& names = batch.outputs[index];
  auto outcome = std::make_unique<Outcome>();
  outcome->row.path = source.path;
  if (!source.problem.empty()) {
    const std::string reason = Reason(source.error);
    outcome->error = PrintedName(source.path) + ": " + source.problem +
                     (reason.empty() ? "" : " (" + reason + ")") + "\n";
    outcome->failed = true;
    outcome->row.failure = source.problem + (reason.empty() ? "" : " (" + reason + ")");
    return outcome;
  }
  // A FIFO or a device has no folder of its own for its files.
  if (source.special && batch.besideSources) {
    outcome->error = PrintedName(source.path) + ": " + kNotARegularFile + "\n";
    outcome->failed = true;
    return outcome;
  }
  const BatchOptions& options = *batch.options;
  ConversionRequest request;
  request.sourceName = source.path;
  request.sourceEntry = source.entry;
  if (source.standardInput) request.sourceStream = kStandardInputDescriptor;
  // What was looked at as a regular file is read only while it is one: a
  // FIFO in its place meanwhile must neither hold the run nor get files
  // beside it.
  request.sourceRegularOnly = source.named && batch.besideSources;
  request.graphicsInput = names.graphicsInput;
  request.graphicsName = names.graphicsName;
  request.expandedName = names.expandedName;
  request.strippedName = names.strippedName;
  request.checks = options.checks;
  // The findings print their line as a conversion into all three gives it,
  // private stack full included.
  request.stackFullOfEveryPass = true;
  if (batch.writesNothing) {
    request.outputs = kNoOutputs;
  } else if (batch.toStandardOutput) {
    request.outputs = OutputBit(StageOf(options.standardOutput));
    request.outputStream = kStandardOutputDescriptor;
    // The editor's buffer takes standard error too: nothing but the file
    // unless checks are asked for.
    if (!options.checksGiven) request.checks = BalanceSwitches{};
    request.stackFullOfEveryPass = options.checksGiven;
  }
  if (options.html || options.standardOutput == StandardOutputFile::kPage)
    request.pageName = names.pageName;
  request.utf8Graphics = options.utf8Graphics;
  request.processors = batch.processors;
  request.outputRules.regularFilesOnly = true;
  request.outputRules.othersLinksRefused = true;
  request.permissionsOfTheSource = true;
  request.keepForGroupFlush = true;
  request.replaced = ReplacedFiles::kKeptForCaller;
  uint64_t seen;
  {
    std::lock_guard lock(batch.mutex);
    seen = batch.ended;
  }
  bool triedAlone = false;
  ConversionResult result;
  for (;;) {
    result = ConvertOnce(batch, index, request, workspace);
    if (result.written || CureOf(result.error) != ErrorCure::kAnotherJobsEnd ||
        !AwaitAnotherJobsEnd(batch, seen, triedAlone))
      break;
  }
  {
    std::lock_guard lock(batch.mutex);
    ++batch.ended;
  }
  batch.jobEnded.notify_all();
  LetGoOfOldFiles(batch.group, result.oldFiles);
  if (!result.written) {
    outcome->failed = true;
    // With --stdout the one file written is standard output.
    if (batch.toStandardOutput && result.failedStage != ConversionStage::kReading &&
        result.message.rfind("Cannot write file ", 0) == 0) {
      outcome->outputFailed = true;
      return outcome;
    }
    outcome->error = FailureLine(source.path, result.message, Reason(result.error));
    outcome->row.failure = FailureText(source.path, result.message, Reason(result.error));
    return outcome;
  }
  PutInEditorOrder(result.findings);
  outcome->found = !result.findings.empty();
  // With --stdout, standard output holds the file alone.
  std::string& lines = batch.toStandardOutput ? outcome->error : outcome->output;
  const int64_t stackFull = result.stackFull[0] + result.stackFull[1] + result.stackFull[2];
  if (batch.options->html)
    outcome->row = {source.path,
                    PageLink(names.pageName, batch.options->outputFolder),
                    "",
                    result.page.storedLines,
                    result.page.deepestLevel,
                    result.findings.size(),
                    stackFull};
  if (stackFull > 0 && (!batch.toStandardOutput || options.checksGiven))
    lines += StackFullLine(source.path, stackFull);
  for (const BalanceFinding& finding : result.findings) lines += FindingLine(source.path, finding);
  if (result.kept == nullptr) return outcome;
  WaitingSource waiting;
  waiting.source = index;
  waiting.files = 1;  // the folder, held till then
  for (size_t i = 0; i < result.kept->count; ++i) {
    const TextOutput& file = result.kept->files[i];
    waiting.files += file.handle >= 0 ? 1 : 0;
    waiting.records += file.nameRecord >= 0 ? 1 : 0;
  }
  waiting.kept = std::move(result.kept);
  {
    std::lock_guard lock(batch.mutex);
    batch.waitingOutcomes[index] = std::move(outcome);
  }
  HandOver(batch.group, std::move(waiting));
  return nullptr;
}

// A source of a group is in place, or failed: its outcome is told.
void TellPlacedSource(void* context, size_t index, bool placed, const std::string& message,
                      int error) {
  Batch& batch = *static_cast<Batch*>(context);
  const int folder = batch.outputs[index].folder;
  if (placed) NoteFolderFilled(batch.folders, folder);
  ReleaseFolder(batch.folders, folder);
  {
    std::lock_guard lock(batch.mutex);
    std::unique_ptr<Outcome> outcome = std::move(batch.waitingOutcomes[index]);
    if (!placed) {
      // As a source whose file could not be written: no findings, no page.
      const std::string& path = batch.sources[index].path;
      outcome = std::make_unique<Outcome>();
      outcome->row.path = path;
      outcome->failed = true;
      outcome->error = FailureLine(path, message, Reason(error));
      outcome->row.failure = FailureText(path, message, Reason(error));
    }
    batch.outcomes[index] = std::move(outcome);
  }
  batch.finished.notify_one();
}

// A group's files are in place: what it held may serve a job short of it.
void GroupDoneWithFiles(void* context) {
  Batch& batch = *static_cast<Batch*>(context);
  {
    std::lock_guard lock(batch.mutex);
    ++batch.ended;
  }
  batch.jobEnded.notify_all();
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
    std::unique_ptr<Outcome> outcome = Convert(batch, index, workspace);
    if (outcome == nullptr) continue;
    {
      std::lock_guard lock(batch.mutex);
      batch.outcomes[index] = std::move(outcome);
    }
    batch.finished.notify_one();
  }
  // Without a thread of its own for the groups, whoever finds no more
  // sources flushes what waits.
  FlushWaitingGroup(batch.group);
  DeleteConversionWorkspace(workspace);
  {
    std::lock_guard lock(batch.mutex);
    --batch.active;
  }
  batch.jobEnded.notify_all();
}

// Prints the outcomes in order, with the progress line on a terminal.
struct Printer {
  bool progress = false;  // standard error is a terminal and -q not given
  Clock::time_point start = Clock::now();
  bool shown = false;  // the progress line stands on the terminal
  size_t width = 0;    // that line's
  bool outputFailed = false;
  bool anyFailed = false;
  bool anyFound = false;  // a source had a finding
  ProgressCounts counts;
  std::vector<PageIndexRow>* rows = nullptr;  // the index's, when one is written

  void ClearProgress() {
    if (shown) WriteStandardError(ClearedProgressLine(width));
    shown = false;
  }

  void ShowProgress() {
    if (!progress || Clock::now() - start < std::chrono::milliseconds(kProgressDelayMilliseconds))
      return;
    // One column short of the terminal's width, as it is now: a line that
    // filled it would wrap on some terminals.
    const int columns = StandardErrorColumns();
    const size_t now = columns > 1 ? static_cast<size_t>(columns - 1) : kProgressLineWidth;
    width = now;
    WriteStandardError(ProgressLine(counts, width));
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
    anyFound = anyFound || outcome.found;
    outputFailed = outputFailed || outcome.outputFailed;
    if (rows != nullptr) rows->push_back(outcome.row);
    ++counts.done;
    counts.bytesDone += size;
  }
};

// Prints the outcomes that are known, in order from `printed` on.
void PrintKnown(Batch& batch, Printer& printer, size_t& printed) {
  for (;;) {
    std::unique_ptr<Outcome> outcome;
    {
      std::lock_guard lock(batch.mutex);
      if (printed == batch.sources.size() || batch.outcomes[printed] == nullptr) return;
      outcome = std::move(batch.outcomes[printed]);
    }
    printer.Print(*outcome, batch.sources[printed].size);
    ++printed;
  }
}

int ConvertAll(Batch& batch, int jobs) {
  const size_t count = batch.sources.size();
  batch.outcomes.resize(count);
  batch.waitingOutcomes.resize(count);
  Printer printer;
  // With --stdout the terminal may be a pager's that shows the file.
  printer.progress = !batch.options->quiet && !batch.toStandardOutput && StandardErrorIsTerminal();
  printer.counts.found = count;
  const bool indexed = batch.options->html && !batch.options->outputFolder.empty();
  std::vector<PageIndexRow> rows;
  if (indexed) printer.rows = &rows;
  for (const FoundSource& source : batch.sources) printer.counts.bytesFound += source.size;

  std::vector<HelperThread> workers;
  batch.converting.assign(static_cast<size_t>(jobs), std::string());
  if (jobs > 1) {
    for (int w = 0; w < jobs; ++w) {
      {
        std::lock_guard lock(batch.mutex);
        ++batch.active;
      }
      HelperThread thread = StartHelperThread([&batch, w] { Work(batch, static_cast<size_t>(w)); });
      if (thread.joinable()) {
        workers.push_back(std::move(thread));
      } else {
        std::lock_guard lock(batch.mutex);
        --batch.active;
      }
    }
  }
  if (workers.empty()) {
    // One at a time on this thread: one job, or no thread to be had.
    batch.active = 1;
    ConversionWorkspace* workspace = NewConversionWorkspace();
    size_t printed = 0;
    for (size_t index = 0; index < count; ++index) {
      printer.counts.current = PrintedName(batch.sources[index].path);
      printer.ShowProgress();
      std::unique_ptr<Outcome> outcome = Convert(batch, index, workspace);
      if (outcome != nullptr) {
        std::lock_guard lock(batch.mutex);
        batch.outcomes[index] = std::move(outcome);
      }
      PrintKnown(batch, printer, printed);
    }
    DeleteConversionWorkspace(workspace);
    FinishGroupFlush(batch.group);
    PrintKnown(batch, printer, printed);
  } else {
    for (size_t index = 0; index < count; ++index) {
      std::unique_ptr<Outcome> outcome;
      {
        std::unique_lock lock(batch.mutex);
        while (batch.outcomes[index] == nullptr) {
          if (printer.progress) {
            batch.finished.wait_for(lock, std::chrono::milliseconds(100));
            for (const std::string& path : batch.converting)
              if (!path.empty()) printer.counts.current = PrintedName(path);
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
    FinishGroupFlush(batch.group);
  }
  printer.ClearProgress();
  std::string message;
  int error = 0;
  if (indexed && !WritePageIndex(batch.folders, batch.outputBase, batch.options->outputFolder, rows,
                                 message, error)) {
    WriteStandardError(
        FailureLine(PageIndexName(batch.options->outputFolder), message, Reason(error)));
    printer.anyFailed = true;
  }
  // Folders made for -o that hold nothing go; the others get their bits.
  FinishFolders(batch.folders);
  if (printer.outputFailed) {
    WriteStandardError("ventrix-batch: Cannot write standard output\n");
    return 1;
  }
  // --check fails on a finding as on a failure.
  return printer.anyFailed || (batch.writesNothing && printer.anyFound) ? 1 : 0;
}

// The jobs at once: as asked, but no more than the process can hold (its
// open files, the guard's records, threads), with room kept for the
// folders the run holds open.
int JobsAtOnce(int asked, int filesLeft, size_t folderRoom) {
  int jobs = asked;
  const int byFiles = (filesLeft - static_cast<int>(folderRoom) - kSpareFiles) / kFilesPerJob;
  const int byRecords = (NameRecordRoom() - kNameRecordsToPlace) / kNameRecordsPerJob;
  if (jobs > byFiles) jobs = byFiles;
  if (jobs > byRecords) jobs = byRecords;
  if (jobs > kMostJobs) jobs = kMostJobs;
  return jobs < 1 ? 1 : jobs;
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
  batch.toStandardOutput = options.standardOutput != StandardOutputFile::kNone;
  batch.writesNothing = options.check;
  batch.besideSources =
      !batch.toStandardOutput && !batch.writesNothing && options.outputFolder.empty();
  // A quarter of the files the process may open hold folders that no job
  // uses at the moment.
  const int filesLeft = OpenFilesLeft();
  batch.folders.capacity = filesLeft / 4 < 4 ? 4 : static_cast<size_t>(filesLeft / 4);
  batch.sources = FindSources(options.paths, batch.folders);
  for (FoundSource& source : batch.sources)
    if (source.standardInput && options.standardInputNamed) source.path = options.standardInputName;
  // --stdout's one source is a file or "-", never what a folder holds.
  if (batch.toStandardOutput && (batch.sources.size() != 1 || !batch.sources[0].named)) {
    WriteStandardError(
        "ventrix-batch: --stdout takes exactly one source, a file or '-', not a "
        "folder\n" +
        BatchUsage(false, kDefaultJobsCap));
    FinishFolders(batch.folders);
    return 2;
  }
  LeaveOutRepeatedSources(batch.sources, batch.folders);
  // Nothing lands anywhere with --stdout or --check: no folder of -o is made,
  // and no two sources can clash.
  const bool files = !batch.toStandardOutput && !batch.writesNothing;
  batch.outputs = PlaceOutputs(batch.sources, files ? options.outputFolder : "", batch.folders,
                               &batch.outputBase);
  std::vector<std::string> places;
  places.reserve(batch.sources.size());
  for (size_t i = 0; i < batch.sources.size(); ++i)
    places.push_back(OutputPlace(batch.folders, batch.sources[i], batch.outputs[i]));
  size_t first, second;
  if (files && FindOutputClash(places, first, second)) {
    const SourceOutputs& names = batch.outputs[first];
    WriteStandardError("ventrix-batch: " + PrintedName(batch.sources[first].path) + " and " +
                       PrintedName(batch.sources[second].path) + " would write the same files (" +
                       PrintedName(names.graphicsName) + ", " + PrintedName(names.expandedName) +
                       ", " + PrintedName(names.strippedName) + "); nothing written\n");
    FinishFolders(batch.folders);
    return 2;
  }

  const int cores = UsableCores();
  int jobs = options.jobs > 0 ? options.jobs : DefaultBatchJobs(cores, kDefaultJobsCap);
  if (static_cast<size_t>(jobs) > batch.sources.size())
    jobs = static_cast<int>(batch.sources.size() > 0 ? batch.sources.size() : 1);
  jobs = JobsAtOnce(jobs, filesLeft, batch.folders.capacity);
  batch.processors = cores / jobs > 1 ? cores / jobs : 1;
  // What the jobs leave of the files the process may hold goes to the files
  // waiting for their group's flush, and to the old files waiting to be let
  // go of (a quarter, less what the threads that let go of them hold).
  const int filesOver =
      filesLeft - static_cast<int>(batch.folders.capacity) - kSpareFiles - jobs * kFilesPerJob;
  batch.group.filesRoom = filesOver > 0 ? static_cast<size_t>(filesOver - filesOver / 4) : 0;
  batch.group.oldFilesRoom = filesOver / 4 > 4 ? static_cast<size_t>(filesOver / 4 - 4) : 0;
  batch.group.recordsRoom = NameRecordRoom() - kNameRecordsToPlace - jobs * kNameRecordsPerJob;
  batch.group.placed = TellPlacedSource;
  batch.group.groupDone = GroupDoneWithFiles;
  batch.group.context = &batch;
  StartGroupFlush(batch.group, cores >= 2);
  return ConvertAll(batch, jobs);
}
