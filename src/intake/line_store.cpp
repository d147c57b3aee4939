#include "intake/line_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "intake/engine_failure.h"

namespace {

constexpr size_t kFirstNodeCapacity = size_t{1} << 16;
// The copies of changed lines go into blocks of this size (or one line's).
constexpr size_t kCopyBlockSize = size_t{1} << 20;
// What an emptied store keeps for the next source: its line arrays while they
// hold no more lines than this, and a few text blocks of a batch's size.
constexpr size_t kKeptLines = size_t{1} << 17;
constexpr size_t kKeptTextBlocks = 4;
constexpr size_t kKeptTextBlockBytes = (size_t{1} << 18) + 8192;
constexpr size_t kLineBytes = sizeof(char*) + sizeof(uint32_t) + sizeof(int8_t);

// Whether `more` bytes may be had under the store's limit.
bool WithinLimit(const LineStore& store, size_t more) {
  if (store.memoryLimit == 0) return true;
  const size_t held = store.nodeCapacity * kLineBytes + store.copyBytesHeld;
  return held <= store.memoryLimit && more <= store.memoryLimit - held;
}

// Grows a block geometrically so that it holds at least `needed` elements;
// false when the memory cannot be had.
template <typename T>
bool GrowBlock(T*& block, size_t& capacity, size_t needed) {
  if (needed <= capacity) return true;
  size_t wanted = std::max<size_t>(capacity, 1);
  while (wanted < needed) {
    if (wanted > (SIZE_MAX / sizeof(T)) / 2) {
      wanted = needed;
      break;
    }
    wanted *= 2;
  }
  if (wanted > SIZE_MAX / sizeof(T)) return false;
  void* grown = std::realloc(block, wanted * sizeof(T));
  if (grown == nullptr) return false;
  block = static_cast<T*>(grown);
  capacity = wanted;
  return true;
}

// Grows the three line arrays together to `lines`; false without the memory.
bool GrowLineArrays(LineStore& store, size_t lines) {
  if (store.memoryLimit != 0 &&
      (lines > SIZE_MAX / kLineBytes ||
       !WithinLimit(store, (lines - std::min(lines, store.nodeCapacity)) * kLineBytes)))
    return false;
  // Each array grows from the same old capacity; the last one sets it.
  size_t startCapacity = store.nodeCapacity;
  size_t codeCapacity = store.nodeCapacity;
  return GrowBlock(store.starts, startCapacity, lines) &&
         GrowBlock(store.leadCodes, codeCapacity, lines) &&
         GrowBlock(store.sizes, store.nodeCapacity, lines);
}

}  // namespace

void MakeRoomForLine(LineStore& store, size_t textSize) {
  if (store.lineCount + 1 > store.nodeCapacity &&
      (store.lineCount + 1 < store.lineCount || !GrowLineArrays(store, store.lineCount + 1)))
    FailConversion(kOutOfLinesMessage);
  if (textSize > UINT32_MAX) FailConversion(kOutOfStringSpaceMessage);
}

void CreateLineStore(LineStore& store) {
  if (store.starts != nullptr) {
    // Room kept from an earlier source.
    store.lineCount = 0;
    store.widestLabelColumn = 0;
    return;
  }
  const size_t limit = store.memoryLimit;
  ReleaseLineStore(store);
  store.memoryLimit = limit;
  // The blocks are asked for before any answer is looked at, so when all
  // fail only the message of the line array shows.
  store.starts = static_cast<const char**>(std::malloc(kFirstNodeCapacity * sizeof(char*)));
  store.sizes = static_cast<uint32_t*>(std::malloc(kFirstNodeCapacity * sizeof(uint32_t)));
  store.leadCodes = static_cast<int8_t*>(std::malloc(kFirstNodeCapacity));
  if (store.starts == nullptr || store.sizes == nullptr || store.leadCodes == nullptr ||
      !WithinLimit(store, kFirstNodeCapacity * kLineBytes)) {
    ReleaseLineStore(store);
    store.memoryLimit = limit;
    FailConversion(kOutOfLinesMessage);
  }
  store.nodeCapacity = kFirstNodeCapacity;
}

void ReserveLineStore(LineStore& store, size_t sourceBytes) {
  // Real sources have about 35 bytes a line; shorter lines make the arrays
  // grow as before.
  const size_t lines = sourceBytes / 32 + 2;
  if (lines > store.nodeCapacity && lines <= SIZE_MAX / sizeof(char*)) GrowLineArrays(store, lines);
}

void KeepTextBlock(LineStore& store, std::unique_ptr<std::string> block) {
  try {
    store.texts.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    FailConversion(kOutOfStringSpaceMessage);
  }
}

void EmptyLineStore(LineStore& store, std::vector<std::unique_ptr<std::string>>& spare) {
  for (std::unique_ptr<std::string>& block : store.texts) {
    if (spare.size() >= kKeptTextBlocks) break;
    if (block->capacity() <= kKeptTextBlockBytes) {
      block->clear();
      spare.push_back(std::move(block));
    }
  }
  store.texts.clear();
  if (store.nodeCapacity > kKeptLines) {
    const size_t limit = store.memoryLimit;
    ReleaseLineStore(store);
    store.memoryLimit = limit;
    return;
  }
  // The first copy block stays for the next source's copies.
  const size_t kept = store.copyBlockCount == 1 && store.copyRoom == kCopyBlockSize ? 1 : 0;
  for (size_t i = kept; i < store.copyBlockCount; ++i) std::free(store.copyBlocks[i]);
  store.copyBlockCount = kept;
  store.copyBytesHeld = kept * kCopyBlockSize;
  store.copyUsed = 0;
  if (kept == 0) store.copyRoom = 0;
  store.lineCount = 0;
  store.widestLabelColumn = 0;
}

void ReleaseLineStore(LineStore& store) {
  for (size_t i = 0; i < store.copyBlockCount; ++i) std::free(store.copyBlocks[i]);
  std::free(store.copyBlocks);
  std::free(store.starts);
  std::free(store.sizes);
  std::free(store.leadCodes);
  store = LineStore{};
}

void AppendLine(LineStore& store, std::string_view text, KeywordCode leadCode) {
  MakeRoomForLine(store, text.size());
  // A copy never moves once made, so a full block stays as it is and the copy
  // goes into a new one.
  if (store.copyBlockCount == 0 || store.copyRoom - store.copyUsed < text.size()) {
    const size_t room = std::max(kCopyBlockSize, text.size());
    if (!WithinLimit(store, room) ||
        !GrowBlock(store.copyBlocks, store.copyBlockCapacity, store.copyBlockCount + 1))
      FailConversion(kOutOfStringSpaceMessage);
    char* block = static_cast<char*>(std::malloc(room));
    if (block == nullptr) FailConversion(kOutOfStringSpaceMessage);
    store.copyBlocks[store.copyBlockCount++] = block;
    store.copyBytesHeld += room;
    store.copyUsed = 0;
    store.copyRoom = room;
  }
  char* copy = store.copyBlocks[store.copyBlockCount - 1] + store.copyUsed;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  store.copyUsed += text.size();
  AppendLineInPlace(store, std::string_view(copy, text.size()), leadCode);
}

size_t StoredTextBytes(const LineStore& store, size_t limit) {
  size_t bytes = 0;
  for (size_t i = 0; i < store.lineCount && bytes < limit; ++i) bytes += store.sizes[i];
  return std::min(bytes, limit);
}
