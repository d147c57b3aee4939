#include "intake/line_store.h"

#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/text_output.h"

namespace {

constexpr size_t kFirstStringCapacity = size_t{1} << 20;
constexpr size_t kFirstNodeCapacity = size_t{1} << 16;
constexpr std::string_view kNodesMessage = "\nOut of memory for linked list";
constexpr std::string_view kStringsMessage = "\nOut of string space.";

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
  // Both blocks are asked for before either answer is looked at, so when both
  // fail only the message of the node array shows.
  store.nodes = static_cast<size_t*>(std::malloc(kFirstNodeCapacity * sizeof(size_t)));
  store.stringSpace = static_cast<char*>(std::malloc(kFirstStringCapacity));
  if (store.nodes == nullptr) Fatal(kNodesMessage);
  if (store.stringSpace == nullptr) Fatal(kStringsMessage);
  store.nodeCapacity = kFirstNodeCapacity;
  store.stringCapacity = kFirstStringCapacity;
  store.nodes[0] = 0;
}

void ReleaseLineStore(LineStore& store) {
  std::free(store.nodes);
  std::free(store.stringSpace);
  store = LineStore{};
}

void AppendLine(LineStore& store, std::string_view text) {
  if (store.lineCount + 2 < store.lineCount ||
      !GrowBlock(store.nodes, store.nodeCapacity, store.lineCount + 2))
    Fatal(kNodesMessage);
  if (store.stringCursor + text.size() < store.stringCursor ||
      !GrowBlock(store.stringSpace, store.stringCapacity, store.stringCursor + text.size()))
    Fatal(kStringsMessage);
  if (!text.empty()) std::memcpy(store.stringSpace + store.stringCursor, text.data(), text.size());
  store.stringCursor += text.size();
  ++store.lineCount;
  store.nodes[store.lineCount] = store.stringCursor;
}

void AppendStrippedText(std::string& out, const LineStore& store) {
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    out.append(StoredLine(store, i));
    out.push_back('\n');
  }
}

void WriteStrippedFile(const std::string& name, const LineStore& store) {
  TextOutput output;
  if (!CreateTextOutput(output, name)) Fatal("\nCannot access file " + name);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    WriteTextOutput(output, StoredLine(store, i));
    WriteTextOutput(output, "\n");
  }
  CloseTextOutput(output);
}
