#include "intake/line_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/process.h"
#include "platform/text_output.h"

namespace {

constexpr size_t kFirstNodeCapacity = size_t{1} << 16;
// The copies of changed lines go into blocks of this size (or one line's).
constexpr size_t kCopyBlockSize = size_t{1} << 20;
constexpr size_t kChunkSize = size_t{1} << 20;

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
    Fatal(kOutOfLinesMessage);
  if (textSize > UINT32_MAX) Fatal(kOutOfStringSpaceMessage);
}

void CreateLineStore(LineStore& store) {
  store = LineStore{};
  // The blocks are asked for before any answer is looked at, so when all
  // fail only the message of the line array shows.
  store.starts = static_cast<const char**>(std::malloc(kFirstNodeCapacity * sizeof(char*)));
  store.sizes = static_cast<uint32_t*>(std::malloc(kFirstNodeCapacity * sizeof(uint32_t)));
  store.leadCodes = static_cast<int8_t*>(std::malloc(kFirstNodeCapacity));
  if (store.starts == nullptr || store.sizes == nullptr || store.leadCodes == nullptr)
    Fatal(kOutOfLinesMessage);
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
    Fatal(kOutOfStringSpaceMessage);
  }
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
    if (!GrowBlock(store.copyBlocks, store.copyBlockCapacity, store.copyBlockCount + 1))
      Fatal(kOutOfStringSpaceMessage);
    char* block = static_cast<char*>(std::malloc(room));
    if (block == nullptr) Fatal(kOutOfStringSpaceMessage);
    store.copyBlocks[store.copyBlockCount++] = block;
    store.copyUsed = 0;
    store.copyRoom = room;
  }
  char* copy = store.copyBlocks[store.copyBlockCount - 1] + store.copyUsed;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  store.copyUsed += text.size();
  AppendLineInPlace(store, std::string_view(copy, text.size()), leadCode);
}

void WriteStrippedText(TextOutput& output, const LineStore& store) {
  // Lines are gathered into chunks of about kChunkSize here, so the output is
  // handed a few large blocks instead of two calls a line.
  std::string chunk;
  chunk.reserve(kChunkSize + 4096);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    chunk.append(StoredLine(store, i));
    chunk.push_back('\n');
    if (chunk.size() >= kChunkSize) {
      HandOverChunk(output, chunk);
    }
  }
  HandOverChunk(output, chunk);
}

void WriteStrippedFile(const std::string& name, const LineStore& store) {
  TextOutput output;
  if (!CreateTextOutput(output, name)) Fatal("\nCannot access file " + name);
  WriteStrippedText(output, store);
  if (!CloseTextOutput(output)) Fatal("\nCannot write file " + name);
  // Written one after the other, each old file goes at once, freed with the
  // process as the ones written side by side are.
  TextOutput* written = &output;
  ReleaseReplacedFiles(&written, 1, true);
}
