#include "writers/laid_out_file.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "keywords/block_stack.h"
#include "platform/helper_thread.h"
#include "platform/process.h"
#include "platform/text_output.h"

namespace {

// Lines are gathered into chunks of about this size before they go out, so
// the output sees a few large writes, not one per line.
constexpr size_t kChunkSize = size_t{1} << 20;

// Composing a large file is shared by threads, a run of this many lines
// each. The layout of a line depends on every line before it, but it is
// cheap: one thread lays out the lines alone and notes the layout at the
// start of each run, from where the composers go on.
constexpr size_t kLinesPerRun = size_t{1} << 11;
constexpr size_t kComposers = 2;
constexpr size_t kRunSlots = 4;

struct LineRun {
  LayoutState start;         // the layout before its first line
  BlockStackState stack;     // and the block stack
  std::string bytes;         // its composed lines
  size_t number = SIZE_MAX;  // which run the slot holds
  bool planned = false;      // start and stack are set (under the mutex)
  bool composed = false;     // bytes are complete (under the mutex)
  bool outOfMemory = false;
};

struct Composition {
  const LineStore* store;
  ComposeLine compose;
  size_t runs;
  LineRun slots[kRunSlots];
  std::mutex mutex;
  // One for each kind of waiter, so that a hand-over wakes only the threads
  // that wait for it.
  std::condition_variable slotFreed;    // the layout thread waits for room
  std::condition_variable runPlanned;   // the composers wait for a run's start
  std::condition_variable runComposed;  // the writing thread waits for its bytes
  bool cancelled = false;               // no composer could be had
  size_t written = 0;                   // runs written out, ever: their slots are free
  size_t nextToCompose = 0;             // the next run a composer takes
  int64_t stackMessages = 0;            // of the one full layout pass
};

void LayOutRuns(Composition& work) {
  CountStackMessages(&work.stackMessages);
  LayoutState state;
  StartLayout(state, work.store->widestLabelColumn);
  const size_t lines = StoredLineCount(*work.store);
  for (size_t run = 0; run < work.runs; ++run) {
    LineRun* slot = &work.slots[run % kRunSlots];
    {
      std::unique_lock lock(work.mutex);
      work.slotFreed.wait(lock, [&] { return work.cancelled || run < work.written + kRunSlots; });
      if (work.cancelled) break;
    }
    slot->start = state;
    slot->stack = SaveBlockStack();
    {
      std::lock_guard lock(work.mutex);
      slot->number = run;
      slot->planned = true;
      slot->composed = false;
      slot->outOfMemory = false;
    }
    work.runPlanned.notify_all();
    const size_t end = std::min(lines, (run + 1) * kLinesPerRun);
    for (size_t i = run * kLinesPerRun; i < end; ++i)
      NextLayoutLine(state, StoredLine(*work.store, i), StoredLeadCode(*work.store, i));
  }
  CountStackMessages(nullptr);
}

void ComposeRuns(Composition& work) {
  // The messages of this pass are the layout thread's; these are repeats.
  int64_t repeats = 0;
  CountStackMessages(&repeats);
  const size_t lines = StoredLineCount(*work.store);
  for (;;) {
    LineRun* slot;
    size_t run;
    {
      std::unique_lock lock(work.mutex);
      if (work.nextToCompose >= work.runs) break;
      run = work.nextToCompose++;
      slot = &work.slots[run % kRunSlots];
      work.runPlanned.wait(lock, [&] { return slot->planned && slot->number == run; });
    }
    LayoutState state = slot->start;
    RestoreBlockStack(slot->stack);
    slot->bytes.clear();
    try {
      const size_t end = std::min(lines, (run + 1) * kLinesPerRun);
      for (size_t i = run * kLinesPerRun; i < end; ++i) {
        std::string_view text = StoredLine(*work.store, i);
        work.compose(slot->bytes, i + 1,
                     NextLayoutLine(state, text, StoredLeadCode(*work.store, i)), text);
      }
    } catch (const std::bad_alloc&) {
      slot->outOfMemory = true;
    }
    {
      std::lock_guard lock(work.mutex);
      slot->composed = true;
    }
    work.runComposed.notify_all();
  }
  CountStackMessages(nullptr);
}

// The runs composed on threads and written here in order. False when the
// threads cannot be had, before anything was written.
bool WriteRunsComposedAside(TextOutput& output, const LineStore& store, ComposeLine compose) {
  Composition work;
  work.store = &store;
  work.compose = compose;
  work.runs = (StoredLineCount(store) + kLinesPerRun - 1) / kLinesPerRun;
  // The layout thread first: a composer without it would wait for ever.
  std::thread layout = StartHelperThread([&work] { LayOutRuns(work); });
  if (!layout.joinable()) return false;
  std::thread composers[kComposers];
  for (std::thread& composer : composers) {
    composer = StartHelperThread([&work] { ComposeRuns(work); });
    if (!composer.joinable()) break;
  }
  if (!composers[0].joinable()) {
    {
      std::lock_guard lock(work.mutex);
      work.cancelled = true;
    }
    work.slotFreed.notify_all();
    layout.join();
    return false;
  }
  bool outOfMemory = false;
  for (size_t run = 0; run < work.runs; ++run) {
    LineRun& slot = work.slots[run % kRunSlots];
    {
      std::unique_lock lock(work.mutex);
      work.runComposed.wait(lock, [&] { return slot.number == run && slot.composed; });
    }
    outOfMemory = outOfMemory || slot.outOfMemory;
    try {
      if (!outOfMemory) HandOverChunk(output, slot.bytes);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;  // thrown once the threads are done
    }
    {
      std::lock_guard lock(work.mutex);
      slot.planned = false;
      ++work.written;
    }
    work.slotFreed.notify_all();
  }
  layout.join();
  for (std::thread& composer : composers)
    if (composer.joinable()) composer.join();
  ReportStackMessages(work.stackMessages);
  if (outOfMemory) throw std::bad_alloc();
  return true;
}

}  // namespace

void AppendLaidOutText(std::string& out, const LineStore& store, ComposeLine compose) {
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    std::string_view text = StoredLine(store, i);
    compose(out, i + 1, NextLayoutLine(state, text, StoredLeadCode(store, i)), text);
  }
}

void WriteLaidOutText(TextOutput& output, const LineStore& store, ComposeLine compose) {
  // Only an output written aside (on a thread, into a temporary) is worth
  // sharing out, and only when it is large.
  if (output.deferFaults && StoredLineCount(store) >= 4 * kLinesPerRun &&
      WriteRunsComposedAside(output, store, compose))
    return;
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  std::string chunk;
  chunk.reserve(kChunkSize + 4096);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    std::string_view text = StoredLine(store, i);
    compose(chunk, i + 1, NextLayoutLine(state, text, StoredLeadCode(store, i)), text);
    if (chunk.size() >= kChunkSize) {
      HandOverChunk(output, chunk);
    }
  }
  HandOverChunk(output, chunk);
}

void WriteLaidOutFile(const std::string& name, const LineStore& store, ComposeLine compose) {
  TextOutput output;
  if (!CreateTextOutput(output, name)) Fatal("\nCannot access file " + name);
  WriteLaidOutText(output, store, compose);
  CloseTextOutput(output);
}
