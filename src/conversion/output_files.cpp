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
#include "writers/html_page.h"
#include "writers/laid_out_file.h"
#include "writers/stripped_file.h"

namespace {

constexpr size_t kMostJobs = 4;  // the three files and the page

struct OutputJob {
  ConversionStage stage;
  const std::string* name;
  WriteFileText write;                   // the three files'
  const HtmlPageSource* page = nullptr;  // the page's, in place of write
  TextOutput output;
  int64_t stackMessages = 0;  // "private stack full" of this file's layout pass
  bool outOfMemory = false;   // composing it ran out of memory
  HtmlPageFacts pageFacts;
};

struct Writing {
  const ConversionRequest* request;
  const OutputRules* rules;
  const LineStore* store;
  ConversionResult* result;
  const ConversionProgress* progress;
  size_t jobs;  // 3, or 4 with the page
};

// Composes the job's file into the open output.
void Compose(OutputJob& job, TextOutput& output, const LineStore& store) {
  if (job.page != nullptr)
    job.pageFacts = WriteHtmlPage(output, *job.page);
  else
    job.write(output, store, job.stackMessages);
}

void StageBegins(const Writing& writing, ConversionStage stage) {
  writing.result->failedStage = stage;
  if (writing.progress != nullptr && writing.progress->stageBegins != nullptr)
    writing.progress->stageBegins(writing.progress->context, stage);
}

void StackFullKnown(const Writing& writing, ConversionStage stage, int64_t count) {
  // The stripped file has no layout pass; the page's is the graphics file's again.
  if (stage == ConversionStage::kStripped || stage == ConversionStage::kPage) return;
  writing.result->stackFull[static_cast<int>(stage)] = count;
  if (writing.progress != nullptr && writing.progress->stackFull != nullptr)
    writing.progress->stackFull(writing.progress->context, stage, count);
}

bool OldFilesAfterTheProcess(const ConversionRequest& request) {
  return request.replaced != ReplacedFiles::kFreedNow;
}

// Creates the named file, writes it and puts it in place, letting go of the
// old file it replaced at once. Fails the conversion with "Cannot access file"
// when it cannot be created and "Cannot write file" when it cannot be
// written; std::bad_alloc of composing leaves as it came. Either way the old
// file stays whole and no temporary is left. The failure carries the
// system's error behind it, where one is known.
void WriteInTurn(const Writing& writing, OutputJob& job) {
  // An output of its own, gone (its buffer too) before the next file's: one
  // after the other, the files take no more memory than one.
  TextOutput output;
  if (!CreateTextOutput(output, *job.name, *writing.rules))
    FailConversion("Cannot access file " + *job.name, output.error);
  try {
    Compose(job, output, *writing.store);
  } catch (...) {
    DropTextOutput(output);
    throw;
  }
  if (!CloseTextOutput(output)) FailConversion("Cannot write file " + *job.name, output.error);
  TextOutput* written = &output;
  ReleaseReplacedFiles(&written, 1, OldFilesAfterTheProcess(*writing.request));
}

void WriteOneByOne(const Writing& writing, OutputJob* const* asked, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    OutputJob& job = *asked[i];
    StageBegins(writing, job.stage);
    try {
      WriteInTurn(writing, job);
    } catch (...) {
      StackFullKnown(writing, job.stage, job.stackMessages);
      throw;
    }
    StackFullKnown(writing, job.stage, job.stackMessages);
  }
}

// Writes each output asked for to the stream, in turn, with the bytes its
// file would hold; nothing is made on disk.
void WriteToStream(const Writing& writing, OutputJob* const* asked, size_t count, int stream) {
  for (size_t i = 0; i < count; ++i) {
    OutputJob& job = *asked[i];
    StageBegins(writing, job.stage);
    TextOutput output;
    if (!OpenStreamOutput(output, stream, *job.name))
      FailConversion("Cannot write file " + *job.name, output.error);
    try {
      Compose(job, output, *writing.store);
    } catch (...) {
      StackFullKnown(writing, job.stage, job.stackMessages);
      DropTextOutput(output);
      throw;
    }
    StackFullKnown(writing, job.stage, job.stackMessages);
    if (!CloseTextOutput(output)) FailConversion("Cannot write file " + *job.name, output.error);
  }
}

// Composes and writes one file into its temporary; any failure, memory
// included, is only recorded, for the calling thread to report in order.
// With `writer`, the bytes go out on a thread of their own while the next are
// composed.
void RunJob(OutputJob& job, const LineStore& store, bool writer) {
  if (writer) StartOutputWriter(job.output);
  try {
    Compose(job, job.output, store);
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
void LetGoOfOldFiles(const Writing& writing, OutputJob (&jobs)[kMostJobs], size_t placed,
                     bool keep) {
  TextOutput* outputs[kMostJobs];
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
bool KeepForTheCaller(const Writing& writing, OutputJob (&jobs)[kMostJobs]) {
  bool waits = false;
  for (size_t i = 0; i < writing.jobs; ++i) {
    if (jobs[i].outOfMemory || jobs[i].output.failed) return false;
    waits = waits || jobs[i].output.syncLeftToGroup;
  }
  if (!waits) return false;
  auto kept = std::make_unique<KeptOutputs>();
  kept->count = writing.jobs;
  for (size_t i = 0; i < writing.jobs; ++i) {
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

// Writes the files through temporaries, side by side on threads of their own
// (`threads`) or one after the other, and puts them in place in order, or
// keeps them for the caller. False, with nothing touched, when they cannot
// all be written through temporaries: written in place, or not at all, the
// order of the files then shows, so they must go one after the other.
bool WriteAside(const Writing& writing, OutputJob (&jobs)[kMostJobs], bool threads) {
  OutputRules rules = *writing.rules;
  rules.syncLeftToGroup = writing.request->keepForGroupFlush;
  const auto create = [&](OutputJob& job) {
    if (CreateTemporaryOutput(job.output, *job.name, rules)) return true;
    for (OutputJob& created : jobs) DropTextOutput(created.output);
    return false;
  };
  if (threads) {
    for (size_t i = 0; i < writing.jobs; ++i)
      if (!create(jobs[i])) return false;
    StageBegins(writing, jobs[0].stage);
    HelperThread others[kMostJobs - 1];
    for (size_t i = 1; i < writing.jobs; ++i) others[i - 1] = StartJob(jobs[i], *writing.store);
    RunJob(jobs[0], *writing.store, true);
    for (HelperThread& other : others)
      if (other.joinable()) other.join();
  } else {
    // One after the other, each made, written and finished in its turn, with
    // no threads of its own, its buffer given back before the next takes one.
    for (size_t i = 0; i < writing.jobs; ++i) {
      if (!create(jobs[i])) return false;
      jobs[i].output.writtenAside = false;
      if (i == 0) StageBegins(writing, jobs[0].stage);
      RunJob(jobs[i], *writing.store, false);
      std::string().swap(jobs[i].output.buffer);
    }
  }
  if (KeepForTheCaller(writing, jobs)) return true;

  size_t placed = 0;
  const std::string* failedName = nullptr;  // "Cannot write file" this name
  int failedError = 0;
  bool outOfMemory = false;
  for (size_t i = 0; i < writing.jobs; ++i) {
    OutputJob& job = jobs[i];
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
    for (size_t i = placed; i < writing.jobs; ++i) DropTextOutput(jobs[i].output);
    if (outOfMemory) FailConversion(kOutOfMemoryMessage);
    FailConversion("Cannot write file " + *failedName, failedError);
  }
  return true;
}

}  // namespace

void WriteOutputFiles(const ConversionRequest& request, const OutputRules& rules,
                      const LineStore& store, const LineOrigins* origins, int processors,
                      ConversionResult& result, const ConversionProgress* progress) {
  const bool withPage = !request.pageName.empty() && origins != nullptr;
  const Writing writing{&request, &rules, &store, &result, progress, withPage ? kMostJobs : 3};
  HtmlPageSource page;
  page.store = &store;
  page.origins = origins;
  page.sourceName = request.sourceName;
  page.findings = &result.findings;
  page.readingStackFull = result.stackFull[0];
  OutputJob jobs[kMostJobs] = {
      {ConversionStage::kGraphics,
       &request.graphicsName,
       request.utf8Graphics ? WriteGraphicsTextUtf8 : WriteGraphicsText,
       nullptr,
       {},
       0,
       false,
       {}},
      {ConversionStage::kExpanded,
       &request.expandedName,
       WriteExpandedText,
       nullptr,
       {},
       0,
       false,
       {}},
      {ConversionStage::kStripped,
       &request.strippedName,
       WriteStrippedText,
       nullptr,
       {},
       0,
       false,
       {}},
      {ConversionStage::kPage, &request.pageName, nullptr, &page, {}, 0, false, {}},
  };
  // The outputs asked for, in their order.
  OutputJob* asked[kMostJobs];
  size_t count = 0;
  for (size_t i = 0; i < writing.jobs; ++i)
    if ((OutputsMade(request) & OutputBit(jobs[i].stage)) != 0) asked[count++] = &jobs[i];
  try {
    if (request.outputStream >= 0) {
      WriteToStream(writing, asked, count, request.outputStream);
    } else if (count < writing.jobs) {
      // Some files only.
      WriteOneByOne(writing, asked, count);
    } else if (processors >= 2) {
      if (!WriteAside(writing, jobs, true)) WriteOneByOne(writing, asked, count);
    } else if (!request.keepForGroupFlush || !WriteAside(writing, jobs, false)) {
      // On a single processor the threads would only take turns; files kept
      // for their group's flush are written aside all the same.
      WriteOneByOne(writing, asked, count);
    }
  } catch (const std::exception&) {
    // Composing one by one, or here between the threads' work: the file
    // being written is dropped, the ones before it stay in place. Whatever
    // else the standard library throws is a resource refused, and fails the
    // same way.
    TextOutput* outputs[kMostJobs];
    for (size_t i = 0; i < writing.jobs; ++i) {
      DropTextOutput(jobs[i].output);
      outputs[i] = &jobs[i].output;
    }
    ReleaseReplacedFiles(outputs, writing.jobs, OldFilesAfterTheProcess(request));
    FailConversion(kOutOfMemoryMessage);
  }
  if (withPage) result.page = jobs[3].pageFacts;
}

bool PlaceKeptOutputs(KeptOutputs& kept, OldFiles& oldFiles, std::string& message, int& error) {
  for (size_t i = 0; i < kept.count; ++i) {
    if (!CommitTextOutput(kept.files[i])) {
      message = "Cannot write file " + kept.names[i];
      error = kept.files[i].error;
      for (size_t k = i + 1; k < kept.count; ++k) DropTextOutput(kept.files[k]);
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
