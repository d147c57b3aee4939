// The source as a DOS text stream: read in large blocks, every line end made a
// line feed (a CR LF pair, a lone CR or a lone LF), and a Ctrl-Z (26) ending
// the input for good.
//
// The current block is open to readers that scan many bytes at once: after
// FillTextInput returns true, buffer[position .. length) holds clean bytes
// (no carriage return, no Ctrl-Z) that the reader may take by advancing
// position.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/folders.h"

constexpr size_t kTextInputBlockSize = size_t{1} << 20;

struct BlockPrefetch;  // the blocks read ahead on another thread

struct TextInput {
  int fd = -1;                   // a C-runtime descriptor (on Windows one over a HANDLE)
  std::string name;              // as entered, for the messages
  const char* memory = nullptr;  // memory source: bytes not yet taken into a block
  size_t memoryLeft = 0;
  size_t sizeHint = 0;                     // the source's size when opened, when known
  int permissions = -1;                    // a plain file's permission bits; -1 otherwise
  size_t blockSize = kTextInputBlockSize;  // bytes asked for per read; set before the first read
  std::unique_ptr<char[]> block;           // storage of the current block
  char* buffer = nullptr;                  // the current block, already cleaned
  size_t position = 0;                     // next byte of buffer to hand out
  size_t length = 0;                       // clean bytes in buffer
  bool ended = false;  // end of file or Ctrl-Z seen (or closed): nothing more is read
  // The last block cleaned ended with a CR, already a line feed: a line feed
  // that begins the next block is the rest of that CR LF pair.
  bool afterCarriageReturn = false;
  // A reader's note on the current block (cleared with each new block):
  // buffer[markFrom .. markTo) is known to hold no byte that it looks for.
  size_t markFrom = 0;
  size_t markTo = 0;
  bool failed = false;  // a read failed; the input ended there
  // A Ctrl-Z ended the text: bytes of the file after it are not read yet.
  bool endedByCtrlZ = false;
  // The descriptor was given open (standard input): it is not closed here.
  bool borrowed = false;
  int error = 0;  // the system's error of a failed open or read (system_errors.h)
  BlockPrefetch* prefetch = nullptr;  // while blocks are read ahead
};

// Opens the named file for reading. False when it cannot be opened or names a
// directory (`error` then says why, where the system does).
bool OpenTextInput(TextInput& input, const std::string& name);

// Opens `entry` in the open folder for reading, `name` being what the
// messages call it. With regularOnly a name that is no regular file (nor a
// link to one) is refused, without waiting on a FIFO or device there.
bool OpenTextInputIn(TextInput& input, FolderHandle folder, const std::string& entry,
                     bool regularOnly, const std::string& name);

// Reads from a descriptor the caller holds open, such as standard input (0):
// read as a file is, from where it stands, and left open when the input is
// closed. `name` is what the messages call it.
void OpenTextInputStream(TextInput& input, int fd, const std::string& name);

// Reads and throws away what is left of the file after a Ctrl-Z ended its
// text, so that a writer at a pipe's other end is not cut off; nothing more is
// handed out. At the file's real end it reads nothing (a terminal is not read
// again).
void DrainTextInput(TextInput& input);

// Reads from bytes held in memory (tests, fuzzing); the bytes must outlive the
// input.
void OpenMemoryInput(TextInput& input, std::string_view bytes);

// Makes sure the current block holds at least one byte to hand out. False
// when the input has ended, now and on every later call. A read error ends
// the input and sets failed: its reader reports "Cannot read file <name>".
bool FillTextInput(TextInput& input);

// The next character (0 to 255) or -1 at the end of input (or a read error,
// see above).
inline int ReadTextChar(TextInput& input) {
  if (input.position < input.length || FillTextInput(input))
    return static_cast<unsigned char>(input.buffer[input.position++]);
  return -1;
}

// Has the following blocks read and cleaned on a thread of their own, while
// the caller works through the current one; the bytes handed out stay the
// same. Without a thread to be had, nothing changes.
void StartBlockPrefetch(TextInput& input);

// Ends that thread, once the input has ended (or to close it): blocks it read
// and did not hand out yet are not handed out, and the input ends there.
void StopBlockPrefetch(TextInput& input);

// Closes the file; every later read finds the end.
void CloseTextInput(TextInput& input);

// The file itself, from the system parts (text_input_posix.cpp,
// text_input_windows.cpp):

// Opens the file for reading: `name` in the folder (kNoFolder: as named from
// the current folder), with regularOnly only a regular file. Its descriptor,
// and its size and permission bits when it is a plain file (else 0 and -1);
// false with the system's error (0 for a file refused) when it cannot be
// opened or names a directory.
struct InputFile {
  int fd = -1;
  size_t size = 0;
  int permissions = -1;
  int error = 0;
};
bool OpenInputFile(FolderHandle folder, const std::string& name, bool regularOnly, InputFile& file);
// Reads up to size bytes: how many (0 at the end), or -1 when the read failed.
long long ReadInputFile(int fd, char* into, size_t size);
void CloseInputFile(int fd);
// True when the name is a link that leads to the standard input the process
// was given (as /dev/stdin and /dev/fd/0 do), whatever that input is.
bool NamesStandardInput(const std::string& name);
