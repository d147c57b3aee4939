// The source as a DOS text stream: read in large blocks, every carriage return
// removed, and a Ctrl-Z (26) ending the input for good.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TextInput {
  int fd = -1;
  std::string name;         // as entered, for the messages
  char* buffer = nullptr;   // block read from the file, or the memory source
  size_t position = 0;      // next byte of buffer to hand out
  size_t length = 0;        // bytes valid in buffer
  bool ended = false;       // end of file or Ctrl-Z seen: every read finds the end
  bool ownsBuffer = false;
};

// Opens the named file for reading. False when it cannot be opened or names a
// directory.
bool OpenTextInput(TextInput& input, const std::string& name);

// Reads from bytes held in memory (tests, fuzzing); the bytes must outlive the
// input.
void OpenMemoryInput(TextInput& input, std::string_view bytes);

// The next character (0 to 255) or -1 at the end of input. A read error ends
// the run with "\nCannot read file <name>".
int ReadTextChar(TextInput& input);

void CloseTextInput(TextInput& input);
