#include "platform/text_output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

#include "platform/helper_thread.h"
#include "platform/system_errors.h"

namespace {

constexpr size_t kBlockSize = size_t{1} << 20;
// A file that is synced at the end is sent on to the disk this many bytes at
// a time while it is written, so that the sync finds little left to write.
constexpr uint64_t kWritebackBytes = uint64_t{4} << 20;

void WriteAll(TextOutput& output, const char* data, size_t size) {
  while (size > 0 && !output.failed) {
    long n = WriteOutputHandle(output.handle, data, size);
    if (n <= 0) {
      if (n < 0) output.error = LastSystemError();
      output.failed = true;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
    output.written += static_cast<uint64_t>(n);
  }
  if (SyncedBeforeCommit(output) && output.written - output.writebackFrom >= kWritebackBytes) {
    StartOutputWriteback(output.handle, output.writebackFrom,
                         output.written - output.writebackFrom);
    output.writebackFrom = output.written;
  }
}

void FlushBuffer(TextOutput& output) {
  WriteAll(output, output.buffer.data(), output.buffer.size());
  output.buffer.clear();
}

}  // namespace

// SplitMix64 over a counter from a seed taken once: each call its own bits,
// without a lock, however many runs make names at once.
uint64_t FreshNameBits() {
  static const uint64_t seed =
      (uint64_t{std::random_device{}()} << 32) ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = seed + (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u;
  bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
  bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
  return bits ^ (bits >> 31);
}

void WriteTextOutput(TextOutput& output, std::string_view bytes) {
  if (output.failed) return;
  if (output.buffer.size() + bytes.size() > kBlockSize) {
    FlushBuffer(output);
    if (bytes.size() >= kBlockSize) {
      WriteAll(output, bytes.data(), bytes.size());
      return;
    }
  }
  output.buffer.append(bytes);
}

struct OutputWriter {
  // Chunks waiting, at most this many, so that memory stays bounded when
  // the disk is slower than the composing.
  static constexpr size_t kMaxWaiting = 1;
  std::deque<std::string> waiting;
  std::vector<std::string> spare;  // written chunks, kept for their room
  bool done = false;               // no more chunks come
  std::mutex mutex;
  std::condition_variable changed;
  HelperThread thread;
};

namespace {

void WriteChunks(TextOutput& output, OutputWriter& writer) {
  for (;;) {
    std::string chunk;
    {
      std::unique_lock lock(writer.mutex);
      writer.changed.wait(lock, [&] { return writer.done || !writer.waiting.empty(); });
      if (writer.waiting.empty()) return;
      chunk = std::move(writer.waiting.front());
      writer.waiting.pop_front();
    }
    WriteAll(output, chunk.data(), chunk.size());
    chunk.clear();
    {
      std::lock_guard lock(writer.mutex);
      writer.spare.push_back(std::move(chunk));
    }
    writer.changed.notify_all();
  }
}

void StopOutputWriter(TextOutput& output) {
  OutputWriter* writer = output.writer;
  if (writer == nullptr) return;
  {
    std::lock_guard lock(writer->mutex);
    writer->done = true;
  }
  writer->changed.notify_all();
  writer->thread.join();
  delete writer;
  output.writer = nullptr;
}

}  // namespace

void HandOverChunk(TextOutput& output, std::string& chunk) {
  OutputWriter* writer = output.writer;
  if (writer == nullptr) {
    WriteTextOutput(output, chunk);
    chunk.clear();
    return;
  }
  std::string next;
  {
    std::unique_lock lock(writer->mutex);
    writer->changed.wait(lock, [&] { return writer->waiting.size() < OutputWriter::kMaxWaiting; });
    writer->waiting.push_back(std::move(chunk));
    if (!writer->spare.empty()) {
      next = std::move(writer->spare.back());
      writer->spare.pop_back();
    }
  }
  writer->changed.notify_all();
  chunk = std::move(next);
  chunk.clear();
}

void StartOutputWriter(TextOutput& output) {
  if (output.writer != nullptr || !output.writtenAside) return;
  // What the buffer holds goes first.
  FlushBuffer(output);
  output.writer = new OutputWriter;
  OutputWriter* writer = output.writer;
  writer->thread = StartHelperThread([&output, writer] { WriteChunks(output, *writer); });
  if (!output.writer->thread.joinable()) {
    delete output.writer;
    output.writer = nullptr;
  }
}

bool FinishTextOutput(TextOutput& output) {
  StopOutputWriter(output);
  FlushBuffer(output);
  if (!FinishOutputHandle(output)) output.failed = true;
  return !output.failed;
}

void DropTextOutput(TextOutput& output) {
  StopOutputWriter(output);
  DropOutputHandle(output);
}

bool CloseTextOutput(TextOutput& output) {
  if (!FinishTextOutput(output)) {
    DropTextOutput(output);
    return false;
  }
  return CommitTextOutput(output);
}
