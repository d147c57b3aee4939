#include "batch/group_flush.h"

#include <utility>

namespace {

// Old files are let go of on a few threads at once: the file system frees
// several of them side by side faster than one after another.
constexpr int kFreeingThreads = 4;

// A failed flush fails each source with its first file's error.
int FirstError(const KeptOutputs& kept) {
  for (const TextOutput& file : kept.files)
    if (file.failed && file.error != 0) return file.error;
  return 0;
}

// Flushes the group that waits, then places its sources in the order they
// came, telling each; the lock is let go meanwhile.
void FlushGroup(GroupFlush& group, std::unique_lock<std::mutex>& lock) {
  std::vector<WaitingSource> sources;
  sources.swap(group.waiting);
  group.flushing = true;
  lock.unlock();
  std::vector<TextOutput*> outputs;
  for (WaitingSource& source : sources)
    for (TextOutput& file : source.kept->files) outputs.push_back(&file);
  // If the flush fails, nothing of the group is put in place.
  const bool flushed = FlushOutputGroup(outputs.data(), outputs.size());
  size_t files = 0;
  int records = 0;
  for (WaitingSource& source : sources) {
    bool placed = false;
    std::string message;
    int error = 0;
    if (flushed) {
      OldFiles old;
      placed = PlaceKeptOutputs(*source.kept, old, message, error);
      LetGoOfOldFiles(group, old);
    } else {
      message = "Cannot write file " + source.kept->names[0];
      error = FirstError(*source.kept);
      DropKeptOutputs(*source.kept);
    }
    source.kept.reset();
    group.placed(group.context, source.source, placed, message, error);
    files += source.files;
    records += source.records;
  }
  lock.lock();
  group.flushing = false;
  group.filesHeld -= files;
  group.recordsHeld -= records;
  lock.unlock();
  group.changed.notify_all();
  if (group.groupDone != nullptr) group.groupDone(group.context);
  lock.lock();
}

void RunFlusher(GroupFlush& group) {
  std::unique_lock lock(group.mutex);
  for (;;) {
    group.changed.wait(lock, [&] { return !group.waiting.empty() || group.done; });
    if (group.waiting.empty()) return;
    FlushGroup(group, lock);
  }
}

void RunFreer(GroupFlush& group) {
  std::unique_lock lock(group.mutex);
  for (;;) {
    group.oldFilesChanged.wait(lock, [&] { return !group.oldFiles.empty() || group.freeingDone; });
    if (group.oldFiles.empty()) return;
    OldFiles one;
    one.handles[0] = group.oldFiles.back();
    group.oldFiles.pop_back();
    lock.unlock();
    ReleaseOldFiles(one, false);
    lock.lock();
  }
}

// Without the flushing thread, the group that waits is flushed here, once
// no other thread flushes one.
void FlushHere(GroupFlush& group, std::unique_lock<std::mutex>& lock) {
  group.changed.wait(lock, [&] { return !group.flushing; });
  if (!group.waiting.empty()) FlushGroup(group, lock);
}

}  // namespace

void StartGroupFlush(GroupFlush& group, bool threads) {
  group.threads = threads;
  if (!threads) return;
  group.flusher = StartHelperThread([&group] { RunFlusher(group); });
}

void HandOver(GroupFlush& group, WaitingSource source) {
  std::unique_lock lock(group.mutex);
  // One source at least may always wait: it holds no more than its job did.
  const auto full = [&] {
    return group.filesHeld > 0 && (group.filesHeld + source.files > group.filesRoom ||
                                   group.recordsHeld + source.records > group.recordsRoom);
  };
  while (full()) {
    if (group.flusher.joinable())
      group.changed.wait(lock);
    else
      FlushHere(group, lock);
  }
  group.filesHeld += source.files;
  group.recordsHeld += source.records;
  group.waiting.push_back(std::move(source));
  lock.unlock();
  group.changed.notify_all();
}

void LetGoOfOldFiles(GroupFlush& group, OldFiles& files) {
  size_t count = 0;
  for (intptr_t handle : files.handles) count += handle >= 0 ? 1 : 0;
  if (count == 0) return;
  std::unique_lock lock(group.mutex);
  if (group.threads && !group.freersStarted) {
    group.freersStarted = true;
    for (int i = 0; i < kFreeingThreads; ++i) {
      HelperThread freer = StartHelperThread([&group] { RunFreer(group); });
      if (freer.joinable()) group.freers.push_back(std::move(freer));
    }
  }
  if (group.freers.empty() || group.oldFiles.size() + count > group.oldFilesRoom) {
    // Without a thread for them, or with too many waiting already: the
    // output guard keeps them, and frees them once the run has ended.
    lock.unlock();
    ReleaseOldFiles(files, true);
    return;
  }
  for (intptr_t& handle : files.handles) {
    if (handle >= 0) group.oldFiles.push_back(handle);
    handle = -1;
  }
  lock.unlock();
  group.oldFilesChanged.notify_all();
}

void FlushWaitingGroup(GroupFlush& group) {
  std::unique_lock lock(group.mutex);
  if (!group.flusher.joinable()) FlushHere(group, lock);
}

bool GroupPending(GroupFlush& group) {
  std::lock_guard lock(group.mutex);
  return !group.waiting.empty() || group.flushing;
}

void FinishGroupFlush(GroupFlush& group) {
  {
    std::unique_lock lock(group.mutex);
    group.done = true;
    if (!group.flusher.joinable()) FlushHere(group, lock);
  }
  group.changed.notify_all();
  if (group.flusher.joinable()) group.flusher.join();
  {
    std::lock_guard lock(group.mutex);
    group.freeingDone = true;
  }
  group.oldFilesChanged.notify_all();
  for (HelperThread& freer : group.freers) freer.join();
  group.freers.clear();
}
