#include "platform/text_input.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/helper_thread.h"
#include "platform/system_errors.h"

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kEndOfText = 26;  // Ctrl-Z

// Takes the next raw bytes of the source, at most `size`, into `into`; 0 at
// its end or after a read error, which sets `error`.
size_t ReadRawBlock(TextInput& input, char* into, size_t size, int& error) {
  if (input.fd < 0) {
    size_t n = input.memoryLeft < size ? input.memoryLeft : size;
    if (n > 0) std::memcpy(into, input.memory, n);
    input.memory += n;
    input.memoryLeft -= n;
    return n;
  }
  const long long n = ReadInputFile(input.fd, into, size);
  if (n >= 0) return static_cast<size_t>(n);
  error = LastSystemError();
  if (error == 0) error = -2;  // failed, though the system does not say why
  return 0;
}

// The room of a block, set at the first one: a source of known size takes no
// more than it needs (a byte more, for the read that finds its end), nor
// less than a few pages, so that one that grows after it was opened is still
// read in large blocks; block edges fall where the reader's size puts them.
size_t FittedBlockSize(const TextInput& input) {
  constexpr size_t kLeastFittedBlock = size_t{64} << 10;
  if (input.sizeHint == 0 || input.sizeHint >= input.blockSize) return input.blockSize;
  return std::min(input.blockSize, std::max(input.sizeHint + 1, kLeastFittedBlock));
}

// A failed read must not pass for the end of the file: the run would then
// write files that silently lack the rest of the program.
void ReadFailed(TextInput& input, int error) {
  input.failed = true;
  input.error = error > 0 ? error : 0;
}

// Makes every line end a line feed, in place: a CR LF pair is one line end,
// and any other CR ends a line as a line feed does (old Mac files, as the
// compiler reads them). A CR that ends the block becomes a line feed at once,
// and `afterReturn` then drops a line feed that begins the next block, the
// rest of that pair. Returns the bytes left.
size_t CleanLineEnds(char* bytes, size_t size, bool& afterReturn) {
  const char* in = bytes;
  const char* end = bytes + size;
  if (size > 0) {
    if (afterReturn && *in == '\n') ++in;
    afterReturn = false;
  }
  char* out = bytes;
  for (;;) {
    const char* next = static_cast<const char*>(std::memchr(in, kCarriageReturn, end - in));
    const char* stop = next != nullptr ? next : end;
    if (out != in) std::memmove(out, in, stop - in);
    out += stop - in;
    if (next == nullptr) break;
    in = next + 1;
    if (in == end) {
      *out++ = '\n';
      afterReturn = true;
      break;
    }
    if (*in != '\n') *out++ = '\n';  // a lone CR; a pair's LF comes with the next run
  }
  return out - bytes;
}

void StartInput(TextInput& input) {
  input.block.reset();
  input.buffer = nullptr;
  input.position = 0;
  input.length = 0;
  input.ended = false;
  input.failed = false;
  input.error = 0;
  input.permissions = -1;
  input.afterCarriageReturn = false;
  input.endedByCtrlZ = false;
  input.borrowed = false;
  input.blockSize = kTextInputBlockSize;
  input.sizeHint = 0;
}

// Cleans a raw block in place: nothing after a Ctrl-Z is text, and nothing
// after it is ever read; every line end becomes a line feed. Returns the clean
// bytes.
size_t CleanBlock(TextInput& input, char* bytes, size_t got, bool& endOfText) {
  if (const void* z = std::memchr(bytes, kEndOfText, got)) {
    got = static_cast<const char*>(z) - bytes;
    endOfText = true;
    input.endedByCtrlZ = true;
  }
  return CleanLineEnds(bytes, got, input.afterCarriageReturn);
}

}  // namespace

struct BlockPrefetch {
  static constexpr size_t kSlots = 3;
  struct Slot {
    std::unique_ptr<char[]> data;
    size_t length = 0;
    bool last = false;  // no block follows (end of file, Ctrl-Z or read error)
    int error = 0;      // the read failed (the system's error, or -2): no bytes here
  };
  Slot slots[kSlots];
  HelperThread thread;
  std::mutex mutex;
  std::condition_variable changed;
  size_t filled = 0;    // slots the thread has filled, ever
  size_t released = 0;  // slots the reader is done with, ever
  bool holding = false;
  bool stop = false;
};

namespace {

// The prefetch's first reads are smaller than a block, each four times the
// one before, so that the reader has its first lines before a whole block is
// read.
constexpr size_t kFirstPrefetchRead = size_t{64} << 10;

void PrefetchBlocks(TextInput& input, BlockPrefetch& prefetch) {
  size_t size = std::min(input.blockSize, kFirstPrefetchRead);
  for (;;) {
    BlockPrefetch::Slot* slot;
    {
      std::unique_lock lock(prefetch.mutex);
      prefetch.changed.wait(lock, [&] {
        return prefetch.stop || prefetch.filled - prefetch.released < BlockPrefetch::kSlots;
      });
      if (prefetch.stop) return;
      slot = &prefetch.slots[prefetch.filled % BlockPrefetch::kSlots];
    }
    int error = 0;
    bool endOfText = false;
    const size_t got = ReadRawBlock(input, slot->data.get(), size, error);
    size = std::min(input.blockSize, size * 4);
    slot->length = got > 0 ? CleanBlock(input, slot->data.get(), got, endOfText) : 0;
    slot->error = error;
    slot->last = got == 0 || endOfText;
    const bool last = slot->last;
    {
      std::lock_guard lock(prefetch.mutex);
      ++prefetch.filled;
    }
    prefetch.changed.notify_all();
    if (last) return;
  }
}

// Makes the next prefetched block current.
void TakePrefetchedBlock(TextInput& input) {
  BlockPrefetch& prefetch = *input.prefetch;
  BlockPrefetch::Slot* slot;
  {
    std::unique_lock lock(prefetch.mutex);
    if (prefetch.holding) ++prefetch.released;
    prefetch.changed.notify_all();
    prefetch.changed.wait(lock, [&] { return prefetch.filled > prefetch.released; });
    slot = &prefetch.slots[prefetch.released % BlockPrefetch::kSlots];
    prefetch.holding = true;
  }
  input.buffer = slot->data.get();
  input.position = 0;
  input.length = slot->length;
  input.markFrom = 0;
  input.markTo = 0;
  if (slot->last) input.ended = true;
  if (slot->error != 0) ReadFailed(input, slot->error);
}

}  // namespace

void StartBlockPrefetch(TextInput& input) {
  if (input.prefetch != nullptr || input.ended || input.blockSize == 0) return;
  // The bytes of the current block are handed out first. The thread's blocks
  // are had here, so that it never runs out of memory on its own: without
  // them the reader reads the blocks itself.
  BlockPrefetch* prefetch = nullptr;
  input.blockSize = FittedBlockSize(input);
  try {
    prefetch = new BlockPrefetch;
    for (BlockPrefetch::Slot& slot : prefetch->slots)
      slot.data = std::make_unique_for_overwrite<char[]>(input.blockSize);
  } catch (const std::bad_alloc&) {
    delete prefetch;
    return;
  }
  input.prefetch = prefetch;
  prefetch->thread = StartHelperThread([&input, prefetch] { PrefetchBlocks(input, *prefetch); });
  if (!input.prefetch->thread.joinable()) {
    delete input.prefetch;
    input.prefetch = nullptr;
  }
}

void StopBlockPrefetch(TextInput& input) {
  BlockPrefetch* prefetch = input.prefetch;
  if (prefetch == nullptr) return;
  {
    std::lock_guard lock(prefetch->mutex);
    prefetch->stop = true;
  }
  prefetch->changed.notify_all();
  prefetch->thread.join();
  // Blocks read ahead and not yet handed out would be lost: the input ends
  // here unless the current block was its last.
  if (input.position < input.length) {
    // Keep the current block's bytes in the input's own block.
    const size_t rest = input.length - input.position;
    if (!input.block || rest > input.blockSize)
      input.block = std::make_unique_for_overwrite<char[]>(std::max(rest, input.blockSize));
    std::memmove(input.block.get(), input.buffer + input.position, rest);
    input.buffer = input.block.get();
    input.position = 0;
    input.length = rest;
  } else {
    input.buffer = input.block.get();
    input.position = 0;
    input.length = 0;
  }
  if (prefetch->filled > prefetch->released + (prefetch->holding ? 1 : 0)) input.ended = true;
  delete prefetch;
  input.prefetch = nullptr;
}

bool OpenTextInputIn(TextInput& input, FolderHandle folder, const std::string& entry,
                     bool regularOnly, const std::string& name) {
  CloseTextInput(input);
  input.name = name;
  InputFile file;
  if (!OpenInputFile(folder, entry, regularOnly, file)) {
    input.error = file.error;
    return false;
  }
  StartInput(input);
  input.fd = file.fd;
  input.sizeHint = file.size;
  input.permissions = file.permissions;
  return true;
}

bool OpenTextInput(TextInput& input, const std::string& name) {
  return OpenTextInputIn(input, kNoFolder, name, false, name);
}

void OpenTextInputStream(TextInput& input, int fd, const std::string& name) {
  CloseTextInput(input);
  input.name = name;
  StartInput(input);
  input.fd = fd;
  input.borrowed = true;
}

void DrainTextInput(TextInput& input) {
  StopBlockPrefetch(input);
  if (input.fd < 0 || !input.endedByCtrlZ || input.failed) return;
  input.endedByCtrlZ = false;
  char scratch[64 << 10];
  while (ReadInputFile(input.fd, scratch, sizeof scratch) > 0) {
  }
}

void OpenMemoryInput(TextInput& input, std::string_view bytes) {
  CloseTextInput(input);
  input.name = "(memory)";
  StartInput(input);
  input.memory = bytes.data();
  input.memoryLeft = bytes.size();
  input.sizeHint = bytes.size();
}

bool FillTextInput(TextInput& input) {
  while (input.position >= input.length) {
    if (input.ended) return false;
    if (input.prefetch != nullptr) {
      TakePrefetchedBlock(input);
      continue;
    }
    if (!input.block) {
      if (input.blockSize == 0) input.blockSize = 1;
      input.blockSize = FittedBlockSize(input);
      input.block = std::make_unique_for_overwrite<char[]>(input.blockSize);
    }
    input.buffer = input.block.get();
    input.position = 0;
    input.length = 0;
    input.markFrom = 0;
    input.markTo = 0;
    int error = 0;
    bool endOfText = false;
    const size_t got = ReadRawBlock(input, input.buffer, input.blockSize, error);
    if (error != 0) {
      ReadFailed(input, error);
      input.ended = true;
      return false;
    }
    if (got == 0) {
      input.ended = true;
      return false;
    }
    input.length = CleanBlock(input, input.buffer, got, endOfText);
    if (endOfText) input.ended = true;
  }
  return true;
}

void CloseTextInput(TextInput& input) {
  StopBlockPrefetch(input);
  if (input.fd >= 0 && !input.borrowed) CloseInputFile(input.fd);
  input.fd = -1;
  input.borrowed = false;
  input.memory = nullptr;
  input.memoryLeft = 0;
  input.block.reset();
  input.buffer = nullptr;
  input.position = 0;
  input.length = 0;
  input.ended = true;
}
