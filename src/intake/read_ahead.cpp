#include "intake/read_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <new>
#include <system_error>

#include "intake/source_reader.h"
#include "platform/process.h"

namespace {

// A batch is handed over once it holds about this much text, so that the
// hand-over costs next to nothing per line.
constexpr size_t kBatchBytes = size_t{1} << 18;

// Reads lines into the batch until it is full or the input ends.
void FillBatch(TextInput& input, bool graphicsInput, LineBatch& batch) {
  batch.text.clear();
  batch.ends.clear();
  batch.endsInput = false;
  batch.readFailed = false;
  batch.outOfMemory = false;
  try {
    while (batch.text.size() < kBatchBytes) {
      const size_t start = batch.text.size();
      const int result = AppendSourceLine(input, batch.text, graphicsInput);
      if (input.failed) {
        // The line the error cut short is no line.
        batch.text.resize(start);
        batch.readFailed = true;
        batch.endsInput = true;
        return;
      }
      batch.ends.push_back(batch.text.size());
      if (result == kInputEnded) {
        batch.endsInput = true;
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    batch.outOfMemory = true;
    batch.endsInput = true;
  }
}

// Finds each line's lead keyword and label facts.
void AnalyzeBatch(LineBatch& batch) {
  try {
    batch.leadCodes.resize(batch.ends.size());
    batch.labels.resize(batch.ends.size());
  } catch (const std::bad_alloc&) {
    batch.outOfMemory = true;
    batch.endsInput = true;
    batch.ends.clear();
    return;
  }
  size_t start = 0;
  for (size_t i = 0; i < batch.ends.size(); ++i) {
    const std::string_view text = std::string_view(batch.text).substr(start, batch.ends[i] - start);
    batch.leadCodes[i] = MatchLeadKeyword(LeadKeywordTable, text);
    batch.labels[i] = FindLabelFacts(text);
    start = batch.ends[i];
  }
}

void ReadBatches(ReadAhead& ahead) {
  for (;;) {
    LineBatch* batch;
    {
      std::unique_lock lock(ahead.mutex);
      ahead.changed.wait(lock, [&] { return ahead.filled - ahead.released < kReadAheadBatches; });
      batch = &ahead.batches[ahead.filled % kReadAheadBatches];
    }
    FillBatch(*ahead.input, ahead.graphicsInput, *batch);
    {
      std::lock_guard lock(ahead.mutex);
      ++ahead.filled;
    }
    ahead.changed.notify_all();
    if (batch->endsInput) return;
  }
}

void AnalyzeBatches(ReadAhead& ahead) {
  for (;;) {
    LineBatch* batch;
    {
      std::unique_lock lock(ahead.mutex);
      ahead.changed.wait(lock, [&] { return ahead.analyzed < ahead.filled; });
      batch = &ahead.batches[ahead.analyzed % kReadAheadBatches];
    }
    AnalyzeBatch(*batch);
    {
      std::lock_guard lock(ahead.mutex);
      ++ahead.analyzed;
    }
    ahead.changed.notify_all();
    if (batch->endsInput) return;
  }
}

// Starts a thread with every signal blocked on it, so that the main thread
// alone handles them (and gives the terminal back); not joinable when no
// thread can be had.
std::thread StartThread(void (*work)(ReadAhead&), ReadAhead& ahead) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread thread;
  try {
    thread = std::thread(work, std::ref(ahead));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

// Makes the next batch current; false when there is none.
bool TakeNextBatch(ReadAhead& ahead) {
  if (ahead.holding) {
    const LineBatch& done = ahead.batches[(ahead.batch - 1) % kReadAheadBatches];
    if (done.readFailed) Fatal("\nCannot read file " + ahead.input->name);
    if (done.outOfMemory) Fatal("\nOut of string space.");
    const bool last = done.endsInput;
    {
      std::lock_guard lock(ahead.mutex);
      ++ahead.released;
    }
    ahead.changed.notify_all();
    ahead.holding = false;
    if (last) return false;
  }
  LineBatch& next = ahead.batches[ahead.batch % kReadAheadBatches];
  if (ahead.analyzer.joinable()) {
    std::unique_lock lock(ahead.mutex);
    ahead.changed.wait(lock, [&] { return ahead.analyzed > ahead.batch; });
  } else if (ahead.reader.joinable()) {
    {
      std::unique_lock lock(ahead.mutex);
      ahead.changed.wait(lock, [&] { return ahead.filled > ahead.batch; });
    }
    AnalyzeBatch(next);
  } else {
    FillBatch(*ahead.input, ahead.graphicsInput, next);
    AnalyzeBatch(next);
  }
  ++ahead.batch;
  ahead.line = 0;
  ahead.holding = true;
  return true;
}

}  // namespace

LabelFacts FindLabelFacts(std::string_view text) {
  LabelFacts facts;
  // A label needs a colon, and most lines have none.
  facts.colon = text.find(':') != std::string_view::npos;
  if (facts.colon) {
    size_t ignored;
    facts.scan = ScanKeywords(LabelKeywordTable, text, ignored);
    facts.column = LabelTextColumn(text);
  }
  return facts;
}

void StartReadAhead(ReadAhead& ahead, TextInput& input, bool graphicsInput) {
  ahead.input = &input;
  ahead.graphicsInput = graphicsInput;
  // Read errors are reported here, in their turn, not on the reader's thread.
  input.deferFaults = true;
  ahead.reader = StartThread(ReadBatches, ahead);
  if (ahead.reader.joinable()) ahead.analyzer = StartThread(AnalyzeBatches, ahead);
}

SourceLine NextSourceLine(ReadAhead& ahead) {
  while (!ahead.ended) {
    if (ahead.holding) {
      const LineBatch& current = ahead.batches[(ahead.batch - 1) % kReadAheadBatches];
      if (ahead.line < current.ends.size()) {
        const size_t start = ahead.line == 0 ? 0 : current.ends[ahead.line - 1];
        const size_t end = current.ends[ahead.line];
        const KeywordCode code = current.leadCodes[ahead.line];
        const LabelFacts& labels = current.labels[ahead.line];
        ++ahead.line;
        const bool last = current.endsInput && ahead.line == current.ends.size() &&
                          !current.readFailed && !current.outOfMemory;
        return {std::string_view(current.text).substr(start, end - start),
                last ? kInputEnded : kLineEnded, code, labels};
      }
    }
    if (!TakeNextBatch(ahead)) ahead.ended = true;
  }
  return {{}, kInputEnded, kNoKeyword, {}};
}

void StopReadAhead(ReadAhead& ahead) {
  if (ahead.analyzer.joinable()) ahead.analyzer.join();
  if (ahead.reader.joinable()) ahead.reader.join();
  if (ahead.input != nullptr) ahead.input->deferFaults = false;
}
