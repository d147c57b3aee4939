#include "conversion/output_files.h"

#include <cstdint>
#include <exception>
#include <new>
#include <string_view>

#include "intake/engine_failure.h"
#include "platform/helper_thread.h"
#include "platform/text_output.h"
#include "writers/expanded_file.h"
#include "writers/graphics_file.h"
#include "writers/laid_out_file.h"
#include "writers/stripped_file.h"

namespace {

struct OutputJob {
  ConversionStage stage;
  const std::string* name;
  WriteFileText write;
  TextOutput output;
  int64_t stackMessages = 0;  // "private stack full" of this file's layout pass
  bool outOfMemory = false;   // composing it ran out of memory
};

struct Writing {
  const ConversionRequest* request;
  const OutputRules* rules;
  const LineStore* store;
  ConversionResult* result;
  const ConversionProgress* progress;
};

void StageBegins(const Writing& writing, ConversionStage stage) {
  writing.result->failedStage = stage;
  if (writing.progress != nullptr && writing.progress->stageBegins != nullptr)
    writing.progress->stageBegins(writing.progress->context, stage);
}

void StackFullKnown(const Writing& writing, ConversionStage stage, int64_t count) {
  if (stage == ConversionStage::kStripped) return;  // it has no layout pass
  writing.result->stackFull[static_cast<int>(stage)] = count;
  if (writing.progress != nullptr && writing.progress->stackFull != nullptr)
    writing.progress->stackFull(writing.progress->context, stage, count);
}

bool OldFilesAfterTheProcess(const ConversionRequest& request) {
  return request.replaced != ReplacedFiles::kFreedNow;
}

void WriteOneByOne(const Writing& writing, OutputJob* const* asked, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    OutputJob& job = *asked[i];
    StageBegins(writing, job.stage);
    int64_t stackFull = 0;
    try {
      WriteFileInTurn(*job.name, *writing.rules, *writing.store, job.write,
                      OldFilesAfterTheProcess(*writing.request), stackFull);
    } catch (...) {
      StackFullKnown(writing, job.stage, stackFull);
      throw;
    }
    StackFullKnown(writing, job.stage, stackFull);
  }
}

// Writes each output asked for to the stream, in turn, with the bytes its
// file would hold; nothing is made on disk.
void WriteToStream(const Writing& writing, OutputJob* const* asked, size_t count, int stream) {
  for (size_t i = 0; i < count; ++i) {
    OutputJob& job = *asked[i];
    StageBegins(writing, job.stage);
    if (!OpenStreamOutput(job.output, stream, *job.name))
      FailConversion("Cannot write file " + *job.name, job.output.error);
    int64_t stackFull = 0;
    try {
      job.write(job.output, *writing.store, stackFull);
    } catch (...) {
      StackFullKnown(writing, job.stage, stackFull);
      DropTextOutput(job.output);
      throw;
    }
    StackFullKnown(writing, job.stage, stackFull);
    if (!CloseTextOutput(job.output))
      FailConversion("Cannot write file " + *job.name, job.output.error);
  }
}

// Composes and writes one file into its temporary; any failure, memory
// included, is only recorded, for the calling thread to report in order.
void RunJob(OutputJob& job, const LineStore& store) {
  // The bytes go out on a thread of their own while the next are composed.
  StartOutputWriter(job.output);
  try {
    job.write(job.output, store, job.stackMessages);
  } catch (const std::bad_alloc&) {
    job.outOfMemory = true;
    job.output.failed = true;  // nothing more is written
  }
  FinishTextOutput(job.output);
}

// Starts the job on a thread of its own; without a thread to be had, the job
// runs here and now.
HelperThread StartJob(OutputJob& job, const LineStore& store) {
  HelperThread thread = StartHelperThread([&job, &store] { RunJob(job, store); });
  if (!thread.joinable()) RunJob(job, store);
  return thread;
}

// Lets go of the old files of the jobs put in place; with kKeptForCaller
// they go to the result instead.
void LetGoOfOldFiles(const Writing& writing, OutputJob (&jobs)[3], size_t placed, bool keep) {
  TextOutput* outputs[3];
  for (size_t i = 0; i < placed; ++i) {
    if (keep) {
      writing.result->oldFiles.handles[i] = jobs[i].output.replaced;
      jobs[i].output.replaced = -1;
    }
    outputs[i] = &jobs[i].output;
  }
  ReleaseReplacedFiles(outputs, placed, OldFilesAfterTheProcess(*writing.request));
}

// Composes the three files side by side on threads of their own and puts
// them in place in order. False, with nothing touched, when they cannot all
// be written through temporaries: written in place, or not at all, the order
// of the files then shows, so they must go one after the other.
bool WriteSideBySide(const Writing& writing, OutputJob (&jobs)[3]) {
  for (OutputJob& job : jobs) {
    if (!CreateTemporaryOutput(job.output, *job.name, *writing.rules)) {
      for (OutputJob& created : jobs) DropTextOutput(created.output);
      return false;
    }
  }

  StageBegins(writing, jobs[0].stage);
  HelperThread expanded = StartJob(jobs[1], *writing.store);
  HelperThread stripped = StartJob(jobs[2], *writing.store);
  RunJob(jobs[0], *writing.store);
  if (expanded.joinable()) expanded.join();
  if (stripped.joinable()) stripped.join();

  size_t placed = 0;
  const std::string* failedName = nullptr;  // "Cannot write file" this name
  int failedError = 0;
  bool outOfMemory = false;
  for (OutputJob& job : jobs) {
    if (&job != &jobs[0]) StageBegins(writing, job.stage);
    StackFullKnown(writing, job.stage, job.stackMessages);
    outOfMemory = job.outOfMemory;
    if (outOfMemory) break;
    if (job.output.failed || !CommitTextOutput(job.output)) {
      failedName = job.name;
      failedError = job.output.error;
      break;
    }
    ++placed;
  }
  const bool failed = outOfMemory || failedName != nullptr;
  // The old files are freed only now, with every new one in place.
  LetGoOfOldFiles(writing, jobs, placed,
                  !failed && writing.request->replaced == ReplacedFiles::kKeptForCaller);
  if (failed) {
    for (size_t i = placed; i < 3; ++i) DropTextOutput(jobs[i].output);
    if (outOfMemory) FailConversion(kOutOfMemoryMessage);
    FailConversion("Cannot write file " + *failedName, failedError);
  }
  return true;
}

}  // namespace

void WriteOutputFiles(const ConversionRequest& request, const OutputRules& rules,
                      const LineStore& store, int processors, ConversionResult& result,
                      const ConversionProgress* progress) {
  const Writing writing{&request, &rules, &store, &result, progress};
  OutputJob jobs[] = {
      {ConversionStage::kGraphics,
       &request.graphicsName,
       request.utf8Graphics ? WriteGraphicsTextUtf8 : WriteGraphicsText,
       {}},
      {ConversionStage::kExpanded, &request.expandedName, WriteExpandedText, {}},
      {ConversionStage::kStripped, &request.strippedName, WriteStrippedText, {}},
  };
  // The outputs asked for, in their order.
  OutputJob* asked[3];
  size_t count = 0;
  for (OutputJob& job : jobs)
    if ((request.outputs & OutputBit(job.stage)) != 0) asked[count++] = &job;
  try {
    if (request.outputStream >= 0) {
      WriteToStream(writing, asked, count, request.outputStream);
      return;
    }
    // On a single processor the threads would only take turns.
    if (count == 3 && processors >= 2 && WriteSideBySide(writing, jobs)) return;
    WriteOneByOne(writing, asked, count);
  } catch (const std::exception&) {
    // Composing one by one, or here between the threads' work: the file
    // being written is dropped, the ones before it stay in place. Whatever
    // else the standard library throws is a resource refused, and fails the
    // same way.
    TextOutput* outputs[3];
    for (int i = 0; i < 3; ++i) {
      DropTextOutput(jobs[i].output);
      outputs[i] = &jobs[i].output;
    }
    ReleaseReplacedFiles(outputs, 3, OldFilesAfterTheProcess(request));
    FailConversion(kOutOfMemoryMessage);
  }
}
