#include "intake/line_store.h"

#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/text_output.h"

namespace {

constexpr size_t kFirstStringCapacity = size_t{1} << 20;
constexpr size_t kFirstNodeCapacity = size_t{1} << 16;
constexpr size_t kChunkSize = size_t{1} << 20;

// Grows a block geometrically so that it holds at least `needed` elements;
// false when the memory cannot be had.
template <typename T>
bool GrowBlock(T*& block, size_t& capacity, size_t needed) {
  if (needed <= capacity) return true;
  size_t wanted = capacity;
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

}  // namespace

void CreateLineStore(LineStore& store) {
  store = LineStore{};
  // The blocks are asked for before any answer is looked at, so when all
  // fail only the message of the line array shows.
  store.nodes = static_cast<size_t*>(std::malloc(kFirstNodeCapacity * sizeof(size_t)));
  store.leadCodes = static_cast<int8_t*>(std::malloc(kFirstNodeCapacity));
  store.stringSpace = static_cast<char*>(std::malloc(kFirstStringCapacity));
  if (store.nodes == nullptr || store.leadCodes == nullptr) Fatal(kOutOfLinesMessage);
  if (store.stringSpace == nullptr) Fatal(kOutOfStringSpaceMessage);
  store.nodeCapacity = kFirstNodeCapacity;
  store.stringCapacity = kFirstStringCapacity;
  store.nodes[0] = 0;
}

void ReserveLineStore(LineStore& store, size_t sourceBytes) {
  // The stored text is never longer than the source: every join puts one
  // blank where the source had at least a line feed. Real sources have about
  // 35 bytes a line; shorter lines make the line arrays grow as before.
  const size_t lines = sourceBytes / 32 + 2;
  if (sourceBytes > store.stringCapacity) {
    if (void* text = std::realloc(store.stringSpace, sourceBytes)) {
      store.stringSpace = static_cast<char*>(text);
      store.stringCapacity = sourceBytes;
    }
  }
  if (lines > store.nodeCapacity && lines <= SIZE_MAX / sizeof(size_t)) {
    void* codes = std::realloc(store.leadCodes, lines);
    if (codes == nullptr) return;
    store.leadCodes = static_cast<int8_t*>(codes);
    void* nodes = std::realloc(store.nodes, lines * sizeof(size_t));
    if (nodes == nullptr) return;
    store.nodes = static_cast<size_t*>(nodes);
    store.nodeCapacity = lines;
  }
}

void ReleaseLineStore(LineStore& store) {
  std::free(store.nodes);
  std::free(store.leadCodes);
  std::free(store.stringSpace);
  store = LineStore{};
}

void AppendLine(LineStore& store, std::string_view text, KeywordCode leadCode) {
  if (store.lineCount + 2 < store.lineCount) Fatal(kOutOfLinesMessage);
  if (store.lineCount + 2 > store.nodeCapacity) {
    // The code array follows the node array's capacity, so it grows first,
    // from the same old capacity.
    size_t codeCapacity = store.nodeCapacity;
    if (!GrowBlock(store.leadCodes, codeCapacity, store.lineCount + 2) ||
        !GrowBlock(store.nodes, store.nodeCapacity, store.lineCount + 2))
      Fatal(kOutOfLinesMessage);
  }
  if (store.stringCursor + text.size() < store.stringCursor ||
      !GrowBlock(store.stringSpace, store.stringCapacity, store.stringCursor + text.size()))
    Fatal(kOutOfStringSpaceMessage);
  if (!text.empty()) std::memcpy(store.stringSpace + store.stringCursor, text.data(), text.size());
  store.stringCursor += text.size();
  store.leadCodes[store.lineCount] = static_cast<int8_t>(leadCode);
  ++store.lineCount;
  store.nodes[store.lineCount] = store.stringCursor;
}

void AppendStrippedText(std::string& out, const LineStore& store) {
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    out.append(StoredLine(store, i));
    out.push_back('\n');
  }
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
  CloseTextOutput(output);
}
