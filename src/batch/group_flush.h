// ventrix-batch's sources whose files replace old ones, kept written until one
// flush of their file system makes a whole group of them durable: the group
// that waits, what flushes each group and then puts its sources' files in
// place, and what lets go of the old files they replaced, off the jobs' way.
// A group is whatever came while the group before it was flushed, and no more
// than the run's budget of open files and guard records allows; a source
// that would take more waits until the group before it is done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "platform/helper_thread.h"

// What became of a source of a group, told once its files are placed or have
// failed: placed, or the message ("Cannot write file NAME") and the system's
// error. Called on whichever thread flushed the group, for the sources of a
// group in the order they were handed over, with no lock held.
using SourcePlaced = void (*)(void* context, size_t source, bool placed, const std::string& message,
                              int error);
// A group is done: what it held is free again. With no lock held.
using GroupDone = void (*)(void* context);

struct WaitingSource {
  size_t source = 0;  // the caller's number for it
  std::unique_ptr<KeptOutputs> kept;
  size_t files = 0;  // the open files it holds, its folder counted
  int records = 0;   // the guard records its named temporaries hold
};

struct GroupFlush {
  // Set before StartGroupFlush.
  size_t filesRoom = 0;     // open files the waiting sources may hold at once
  int recordsRoom = 0;      // guard records they may hold at once
  size_t oldFilesRoom = 0;  // old files that may wait at once to be let go
  SourcePlaced placed = nullptr;
  GroupDone groupDone = nullptr;
  void* context = nullptr;

  // Under the mutex.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<WaitingSource> waiting;  // the next group
  size_t filesHeld = 0;                // by the sources waiting or being placed
  int recordsHeld = 0;
  bool flushing = false;           // a group is being flushed and placed
  bool done = false;               // no more sources come
  std::vector<intptr_t> oldFiles;  // waiting to be let go of
  bool freersStarted = false;
  bool freeingDone = false;  // no more old files come
  std::condition_variable oldFilesChanged;

  bool threads = false;
  HelperThread flusher;
  std::vector<HelperThread> freers;
};

// Starts the thread that flushes each group as soon as one waits; without
// `threads` (or a thread to be had), a group is flushed by whoever finds it
// full, or calls FlushWaitingGroup.
void StartGroupFlush(GroupFlush& group, bool threads);

// Hands a source's kept files over to the next group. Waits while the
// sources waiting hold all they may; without the flushing thread, flushes
// them itself then.
void HandOver(GroupFlush& group, WaitingSource source);

// Hands old files over to be let go of off the caller's way (on threads of
// their own, or here when none can be had or too many wait).
void LetGoOfOldFiles(GroupFlush& group, OldFiles& files);

// Without the flushing thread: flushes the sources waiting, now. With it,
// nothing.
void FlushWaitingGroup(GroupFlush& group);

// Whether a group waits or is being flushed: what it holds will be free
// again.
bool GroupPending(GroupFlush& group);

// At the end of the run: flushes what waits, waits for every group to be
// placed and every old file to be let go, and stops the threads.
void FinishGroupFlush(GroupFlush& group);
