#include "writers/laid_out_file.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

#include "format/graphics_format.h"
#include "platform/helper_thread.h"
#include "platform/text_output.h"
#include "writers/expanded_file.h"
#include "writers/graphics_file.h"

namespace {

// Lines are gathered into chunks of about this size before they go out, so
// the output sees a few large writes, not one per line.
constexpr size_t kChunkSize = size_t{1} << 20;

// Composing a large file is shared by threads, a run of lines each. The
// layout of a line depends on every line before it, but it is cheap: one
// thread lays out the lines alone and notes the layout at the start of each
// run, from where the composers go on. Runs and what is in flight are
// bounded by bytes, not lines, so that wide lines (a long case-label pad on
// every line) cost no more memory than narrow ones.
constexpr size_t kRunBytes = size_t{1} << 19;             // a run ends once it may compose to this
constexpr size_t kBytesInFlight = (size_t{5} << 20) / 2;  // planned and not yet handed over
constexpr size_t kThreadedLines = size_t{1} << 13;        // fewer lines are composed here
constexpr size_t kComposers = 2;
constexpr size_t kRunSlots = 5;

// At least as many bytes as either format composes for the line.
size_t ComposedSizeBound(const LayoutLine& layout, std::string_view text) {
  constexpr size_t kLevelWidth = std::max(kGraphicsLevelBytesMost, kExpandedLevelWidth);
  const size_t bars = DrawnLevels(layout.depth) * kLevelWidth;
  const size_t pad = layout.pad > 0 ? static_cast<size_t>(layout.pad) : 0;
  // The number, the colon, the marker, the blank and the line feed.
  return text.size() + bars + pad + 48;
}

struct LineRun {
  LayoutState start;  // the layout and its block stack before its first line
  size_t first = 0;   // its lines: first up to end
  size_t end = 0;
  size_t bound = 0;          // ComposedSizeBound summed over its lines
  std::string bytes;         // its composed lines
  size_t number = SIZE_MAX;  // which run the slot holds
  bool planned = false;      // the fields above are set (under the mutex)
  bool composed = false;     // bytes are complete (under the mutex)
  bool outOfMemory = false;
};

struct Composition {
  const LineStore* store;
  ComposeLine compose;
  LineRun slots[kRunSlots];
  std::mutex mutex;
  // One for each kind of waiter, so that a hand-over wakes only the threads
  // that wait for it.
  std::condition_variable slotFreed;    // the layout thread waits for room
  std::condition_variable runPlanned;   // the composers wait for a run's start
  std::condition_variable runComposed;  // the writing thread waits for its bytes
  bool cancelled = false;               // no composer could be had
  bool laidOut = false;                 // every run is planned; there are `runs`
  size_t runs = 0;
  size_t written = 0;         // runs written out, ever: their slots are free
  size_t inFlight = 0;        // bound of the runs planned and not yet written
  size_t nextToCompose = 0;   // the next run a composer takes
  int64_t stackMessages = 0;  // of the one full layout pass
};

void LayOutRuns(Composition& work) {
  LayoutState state;
  StartLayout(state, work.store->widestLabelColumn);
  const size_t lines = StoredLineCount(*work.store);
  size_t run = 0;
  for (size_t first = 0; first < lines; ++run) {
    const LayoutState start = state;
    size_t end = first;
    size_t bound = 0;
    while (end < lines && bound < kRunBytes) {
      const std::string_view text = StoredLine(*work.store, end);
      bound +=
          ComposedSizeBound(NextLayoutLine(state, text, StoredLeadCode(*work.store, end)), text);
      ++end;
    }
    LineRun& slot = work.slots[run % kRunSlots];
    {
      std::unique_lock lock(work.mutex);
      // A run larger than the whole allowance goes alone.
      work.slotFreed.wait(lock, [&] {
        return work.cancelled || (run < work.written + kRunSlots &&
                                  (work.inFlight == 0 || work.inFlight + bound <= kBytesInFlight));
      });
      if (work.cancelled) break;
      slot.start = start;
      slot.first = first;
      slot.end = end;
      slot.bound = bound;
      slot.number = run;
      slot.planned = true;
      slot.composed = false;
      slot.outOfMemory = false;
      work.inFlight += bound;
    }
    work.runPlanned.notify_all();
    first = end;
  }
  {
    std::lock_guard lock(work.mutex);
    work.runs = run;
    work.laidOut = true;
    work.stackMessages = state.stack.fullPushes;
  }
  work.runPlanned.notify_all();
  work.runComposed.notify_all();
}

// The composers' copies of the layout count again the pushes the layout
// thread counted; the pass's messages are the layout thread's alone.
void ComposeRuns(Composition& work) {
  for (;;) {
    LineRun* slot;
    {
      std::unique_lock lock(work.mutex);
      const size_t run = work.nextToCompose++;
      slot = &work.slots[run % kRunSlots];
      work.runPlanned.wait(lock, [&] {
        return (slot->planned && slot->number == run) || (work.laidOut && run >= work.runs);
      });
      if (work.laidOut && run >= work.runs) break;
    }
    LayoutState state = slot->start;
    // Room for the whole run at once, so that it is never copied as it
    // grows; room kept from a much larger run goes back.
    if (slot->bytes.capacity() > 2 * (slot->bound + kRunBytes)) std::string().swap(slot->bytes);
    slot->bytes.clear();
    try {
      slot->bytes.reserve(slot->bound);
      for (size_t i = slot->first; i < slot->end; ++i) {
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
}

// The runs composed on threads and written here in order. False when the
// threads cannot be had, before anything was written.
bool WriteRunsComposedAside(TextOutput& output, const LineStore& store, ComposeLine compose,
                            int64_t& stackFull) {
  Composition work;
  work.store = &store;
  work.compose = compose;
  // The layout thread first: a composer without it would wait for ever.
  HelperThread layout = StartHelperThread([&work] { LayOutRuns(work); });
  if (!layout.joinable()) return false;
  HelperThread composers[kComposers];
  for (HelperThread& composer : composers) {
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
  for (size_t run = 0;; ++run) {
    LineRun& slot = work.slots[run % kRunSlots];
    {
      std::unique_lock lock(work.mutex);
      work.runComposed.wait(lock, [&] {
        return (slot.number == run && slot.composed) || (work.laidOut && run >= work.runs);
      });
      if (work.laidOut && run >= work.runs) break;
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
      work.inFlight -= slot.bound;
    }
    work.slotFreed.notify_all();
  }
  layout.join();
  for (HelperThread& composer : composers)
    if (composer.joinable()) composer.join();
  stackFull = work.stackMessages;
  if (outOfMemory) throw std::bad_alloc();
  return true;
}

}  // namespace

int64_t AppendLaidOutText(std::string& out, const LineStore& store, ComposeLine compose) {
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    std::string_view text = StoredLine(store, i);
    compose(out, i + 1, NextLayoutLine(state, text, StoredLeadCode(store, i)), text);
  }
  return state.stack.fullPushes;
}

int64_t LayoutStackFull(const LineStore& store) {
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  for (size_t i = 0; i < StoredLineCount(store); ++i)
    NextLayoutLine(state, StoredLine(store, i), StoredLeadCode(store, i));
  return state.stack.fullPushes;
}

void WriteLaidOutText(TextOutput& output, const LineStore& store, ComposeLine compose,
                      int64_t& stackFull) {
  // Only an output written aside (on a thread, into a temporary) is worth
  // sharing out, and only when it is large.
  if (output.writtenAside && StoredLineCount(store) >= kThreadedLines &&
      WriteRunsComposedAside(output, store, compose, stackFull))
    return;
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  std::string chunk;
  try {
    // A small store's file is composed in one chunk of about its size.
    chunk.reserve(
        std::min(kChunkSize, StoredTextBytes(store, kChunkSize) + StoredLineCount(store) * 16) +
        4096);
    for (size_t i = 0; i < StoredLineCount(store); ++i) {
      std::string_view text = StoredLine(store, i);
      compose(chunk, i + 1, NextLayoutLine(state, text, StoredLeadCode(store, i)), text);
      if (chunk.size() >= kChunkSize) {
        HandOverChunk(output, chunk);
        // A failed write ends the file here: nothing after it is composed.
        if (output.failed) break;
      }
    }
    if (!output.failed) HandOverChunk(output, chunk);
  } catch (...) {
    stackFull = state.stack.fullPushes;
    throw;
  }
  stackFull = state.stack.fullPushes;
}
