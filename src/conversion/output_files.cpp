#include "conversion/output_files.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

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

void WriteOneByOne(const Writing& writing, OutputJob (&jobs)[3]) {
  for (OutputJob& job : jobs) {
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

// Composes and writes one file into its temporary; any failure, memory
// included, is only recorded, for the calling thread to report in order.
// With `writer`, the bytes go out on a thread of their own while the next are
// composed.
void RunJob(OutputJob& job, const LineStore& store, bool writer) {
  if (writer) StartOutputWriter(job.output);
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
  HelperThread thread = StartHelperThread([&job, &store] { RunJob(job, store, true); });
  if (!thread.joinable()) RunJob(job, store, true);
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

// Keeps the written files for the caller when the request asks it and one
// of them waits for its group's flush; true when kept.
bool KeepForTheCaller(const Writing& writing, OutputJob (&jobs)[3]) {
  bool waits = false;
  for (const OutputJob& job : jobs) {
    if (job.outOfMemory || job.output.failed) return false;
    waits = waits || job.output.syncLeftToGroup;
  }
  if (!waits) return false;
  auto kept = std::make_unique<KeptOutputs>();
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) StageBegins(writing, jobs[i].stage);
    StackFullKnown(writing, jobs[i].stage, jobs[i].stackMessages);
    kept->files[i] = std::move(jobs[i].output);
    jobs[i].output = TextOutput{};
    // Many sources' files may wait at once: their buffers go now.
    std::string().swap(kept->files[i].buffer);
    kept->names[i] = *jobs[i].name;
  }
  writing.result->kept = std::move(kept);
  return true;
}

// Writes the three files through temporaries, side by side on threads of
// their own (`threads`) or one after the other, and puts them in place in
// order, or keeps them for the caller. False, with nothing touched, when they
// cannot all be written through temporaries: written in place, or not at
// all, the order of the files then shows, so they must go one after the
// other.
bool WriteAside(const Writing& writing, OutputJob (&jobs)[3], bool threads) {
  OutputRules rules = *writing.rules;
  rules.syncLeftToGroup = writing.request->keepForGroupFlush;
  const auto create = [&](OutputJob& job) {
    if (CreateTemporaryOutput(job.output, *job.name, rules)) return true;
    for (OutputJob& created : jobs) DropTextOutput(created.output);
    return false;
  };
  if (threads) {
    for (OutputJob& job : jobs)
      if (!create(job)) return false;
    StageBegins(writing, jobs[0].stage);
    HelperThread expanded = StartJob(jobs[1], *writing.store);
    HelperThread stripped = StartJob(jobs[2], *writing.store);
    RunJob(jobs[0], *writing.store, true);
    if (expanded.joinable()) expanded.join();
    if (stripped.joinable()) stripped.join();
  } else {
    // One after the other, each made, written and finished in its turn, with
    // no threads of its own, its buffer given back before the next takes one.
    for (OutputJob& job : jobs) {
      if (!create(job)) return false;
      job.output.writtenAside = false;
      if (&job == &jobs[0]) StageBegins(writing, jobs[0].stage);
      RunJob(job, *writing.store, false);
      std::string().swap(job.output.buffer);
    }
  }
  if (KeepForTheCaller(writing, jobs)) return true;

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
  try {
    // On a single processor the threads would only take turns; files kept
    // for their group's flush are written aside all the same.
    if (processors >= 2 && WriteAside(writing, jobs, true)) return;
    if (processors < 2 && request.keepForGroupFlush && WriteAside(writing, jobs, false)) return;
    WriteOneByOne(writing, jobs);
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

bool PlaceKeptOutputs(KeptOutputs& kept, OldFiles& oldFiles, std::string& message, int& error) {
  for (size_t i = 0; i < 3; ++i) {
    if (!CommitTextOutput(kept.files[i])) {
      message = "Cannot write file " + kept.names[i];
      error = kept.files[i].error;
      for (size_t k = i + 1; k < 3; ++k) DropTextOutput(kept.files[k]);
      return false;
    }
    oldFiles.handles[i] = kept.files[i].replaced;
    kept.files[i].replaced = -1;
  }
  return true;
}

void DropKeptOutputs(KeptOutputs& kept) {
  for (TextOutput& file : kept.files) DropTextOutput(file);
}
