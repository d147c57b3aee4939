#include "run/output_files.h"

#include <cstdint>
#include <new>
#include <string_view>
#include <thread>

#include "console/screen_frame.h"
#include "keywords/block_stack.h"
#include "platform/cores.h"
#include "platform/helper_thread.h"
#include "platform/process.h"
#include "platform/text_output.h"
#include "writers/expanded_file.h"
#include "writers/graphics_file.h"

namespace {

// The files' lines are composed in memory, a chunk at a time, and a line is
// composed whole however long it is.
constexpr std::string_view kOutOfMemoryMessage = "\nOut of memory for the output files";

struct OutputJob {
  std::string_view status;
  const std::string* name;
  void (*write)(TextOutput& output, const LineStore& store);
  TextOutput output;
  int64_t stackMessages = 0;  // "private stack full" of this file's layout pass
  bool outOfMemory = false;   // composing it ran out of memory
};

void WriteOneByOne(const std::string& graphicsName, const std::string& expandedName,
                   const std::string& strippedName, const LineStore& store) {
  ShowStatus("Writing graphics file");
  WriteGraphicsFile(graphicsName, store);
  ShowStatus("Writing expanded file");
  WriteExpandedFile(expandedName, store);
  ShowStatus("Writing stripped file");
  WriteStrippedFile(strippedName, store);
}

// Composes and writes one file into its temporary; any failure, memory
// included, is only recorded, for the main thread to report in order.
void RunJob(OutputJob& job, const LineStore& store) {
  CountStackMessages(&job.stackMessages);
  // The bytes go out on a thread of their own while the next are composed.
  StartOutputWriter(job.output);
  try {
    job.write(job.output, store);
  } catch (const std::bad_alloc&) {
    job.outOfMemory = true;
    job.output.failed = true;  // nothing more is written
  }
  FinishTextOutput(job.output);
  CountStackMessages(nullptr);
}

// Starts the job on a thread of its own; without a thread to be had, the job
// runs here and now.
std::thread StartJob(OutputJob& job, const LineStore& store) {
  std::thread thread = StartHelperThread([&job, &store] { RunJob(job, store); });
  if (!thread.joinable()) RunJob(job, store);
  return thread;
}

// Never destroyed: a run that ends on a fatal message before
// FinishOutputFiles leaves it to the end of the process.
std::thread* releasing = nullptr;
// The files written side by side, for their old files to be let go.
TextOutput placed[3];

void ReleasePlaced() {
  TextOutput* outputs[] = {&placed[0], &placed[1], &placed[2]};
  ReleaseReplacedFiles(outputs, 3, true);
}

void ReleaseReplacedFilesAside() {
  releasing = new std::thread(StartHelperThread(ReleasePlaced));
  if (!releasing->joinable()) ReleasePlaced();
}

// Composes the three files side by side on threads of their own and puts
// them in place in order. False, with nothing touched, when they cannot all
// be written through temporaries: written in place, or not at all, the order
// of the files then shows, so they must go one after the other.
bool WriteSideBySide(const std::string& graphicsName, const std::string& expandedName,
                     const std::string& strippedName, const LineStore& store) {
  OutputJob jobs[] = {
      {"Writing graphics file", &graphicsName, WriteGraphicsText, {}},
      {"Writing expanded file", &expandedName, WriteExpandedText, {}},
      {"Writing stripped file", &strippedName, WriteStrippedText, {}},
  };
  for (OutputJob& job : jobs) {
    if (!CreateTemporaryOutput(job.output, *job.name)) {
      for (OutputJob& created : jobs) DropTextOutput(created.output);
      return false;
    }
  }

  ShowStatus(jobs[0].status);
  std::thread expanded = StartJob(jobs[1], store);
  std::thread stripped = StartJob(jobs[2], store);
  RunJob(jobs[0], store);
  if (expanded.joinable()) expanded.join();
  if (stripped.joinable()) stripped.join();

  for (OutputJob& job : jobs) {
    if (&job != &jobs[0]) ShowStatus(job.status);
    ReportStackMessages(job.stackMessages);
    // The temporaries not yet in place go with the process.
    if (job.outOfMemory) Fatal(kOutOfMemoryMessage);
    if (job.output.failed || !CommitTextOutput(job.output))
      Fatal("\nCannot write file " + *job.name);
    placed[&job - jobs].replaced = job.output.replaced;
  }
  return true;
}

void WriteFiles(const std::string& graphicsName, const std::string& expandedName,
                const std::string& strippedName, const LineStore& store) {
  // On a single processor the threads would only take turns.
  if (UsableCores() >= 2 && WriteSideBySide(graphicsName, expandedName, strippedName, store)) {
    // The old files are freed only now, with every new one in place. The
    // file system takes a while over large ones, so they are let go on a
    // thread of their own while the run ends (FinishOutputFiles waits for it).
    ReleaseReplacedFilesAside();
    return;
  }
  WriteOneByOne(graphicsName, expandedName, strippedName, store);
}

}  // namespace

void WriteOutputFiles(const std::string& graphicsName, const std::string& expandedName,
                      const std::string& strippedName, const LineStore& store) {
  try {
    WriteFiles(graphicsName, expandedName, strippedName, store);
  } catch (const std::bad_alloc&) {
    // Composing one by one, or here between the threads' work: the file
    // being written goes with the process, the ones before it stay in place.
    Fatal(kOutOfMemoryMessage);
  }
}

void FinishOutputFiles() {
  if (releasing != nullptr && releasing->joinable()) releasing->join();
}
