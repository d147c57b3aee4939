#include "platform/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kEndOfText = 26;  // Ctrl-Z

// Takes the next raw bytes of the source into the block; 0 at its end (or
// after a read error that is only to be recorded).
size_t ReadRawBlock(TextInput& input) {
  if (input.fd < 0) {
    size_t n = input.memoryLeft < input.blockSize ? input.memoryLeft : input.blockSize;
    if (n > 0) std::memcpy(input.buffer, input.memory, n);
    input.memory += n;
    input.memoryLeft -= n;
    return n;
  }
  for (;;) {
    ssize_t n = read(input.fd, input.buffer, input.blockSize);
    if (n >= 0) return static_cast<size_t>(n);
    // A failed read must not pass for the end of the file: the run would
    // then write files that silently lack the rest of the program.
    if (errno == EINTR) continue;
    if (!input.deferFaults) Fatal("\nCannot read file " + input.name);
    input.failed = true;
    return 0;
  }
}

// Removes every carriage return in place; returns the bytes left.
size_t RemoveCarriageReturns(char* bytes, size_t size) {
  char* end = bytes + size;
  char* out = static_cast<char*>(std::memchr(bytes, kCarriageReturn, size));
  if (out == nullptr) return size;
  const char* in = out + 1;
  while (in < end) {
    const char* next = static_cast<const char*>(std::memchr(in, kCarriageReturn, end - in));
    const char* stop = next != nullptr ? next : end;
    std::memmove(out, in, stop - in);
    out += stop - in;
    in = stop + 1;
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
  input.blockSize = kTextInputBlockSize;
}

}  // namespace

bool OpenTextInput(TextInput& input, const std::string& name) {
  CloseTextInput(input);
  input.name = name;
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  StartInput(input);
  input.fd = fd;
  return true;
}

void OpenMemoryInput(TextInput& input, std::string_view bytes) {
  CloseTextInput(input);
  input.name = "(memory)";
  StartInput(input);
  input.memory = bytes.data();
  input.memoryLeft = bytes.size();
}

bool FillTextInput(TextInput& input) {
  while (input.position >= input.length) {
    if (input.ended) return false;
    if (!input.block) {
      if (input.blockSize == 0) input.blockSize = 1;
      input.block = std::make_unique_for_overwrite<char[]>(input.blockSize);
      input.buffer = input.block.get();
    }
    input.position = 0;
    input.length = 0;
    input.markFrom = 0;
    input.markTo = 0;
    size_t got = ReadRawBlock(input);
    if (got == 0) {
      input.ended = true;
      return false;
    }
    // Nothing after a Ctrl-Z is text, and nothing after it is ever read.
    if (const void* z = std::memchr(input.buffer, kEndOfText, got)) {
      got = static_cast<const char*>(z) - input.buffer;
      input.ended = true;
    }
    input.length = RemoveCarriageReturns(input.buffer, got);
  }
  return true;
}

void CloseTextInput(TextInput& input) {
  if (input.fd >= 0) close(input.fd);
  input.fd = -1;
  input.memory = nullptr;
  input.memoryLeft = 0;
  input.block.reset();
  input.buffer = nullptr;
  input.position = 0;
  input.length = 0;
  input.ended = true;
}
