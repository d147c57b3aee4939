// An output file as a text stream. The bytes go to a temporary file in the
// same directory, which replaces the named file only once it is complete and
// checked, so a failed write never costs the user the file that stood there
// before (which may be the very source of the run). Where the file system
// offers it, the temporary has no name until then; elsewhere it is a hidden
// ".ventrix-" file. A regular file is only ever replaced whole, never
// rewritten in place; a device or fifo named as the output is written
// directly, as a plain open would, unless the rules say otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folders.h"
#include "platform/output_guard.h"  // StartOutputGuard, the setup every process makes first

struct OutputWriter;  // a thread that writes the chunks handed over

struct TextOutput {
  intptr_t handle = -1;            // the open file as the system knows it; -1 none
  std::string name;                // as the run names it, for the messages
  std::string finalPath;           // the path it lands at, as named (links not yet followed)
  std::string tempPath;            // the named temporary's path; empty when it has none
  int folder = -1;                 // POSIX: the folder it lands in, open while it is written
  std::string finalName;           // POSIX: its name in that folder
  std::string tempName;            // POSIX: the named temporary's name in that folder
  bool unnamed = false;            // the file has no name yet, linked on commit
  bool replacing = false;          // a file stood at finalPath when the output was created
  std::string buffer;              // bytes not yet written
  bool writtenAside = false;       // made by CreateTemporaryOutput: its caller puts it in place
  bool failed = false;             // a write failed; later bytes are dropped
  int nameRecord = -1;             // the output guard's record of the temporary name
  intptr_t replaced = -1;          // the old file it replaced, held until released
  OutputWriter* writer = nullptr;  // while chunks are written on another thread
  uint64_t written = 0;            // bytes written so far
  uint64_t writebackFrom = 0;      // the bytes from here on are not yet on their way to the disk
  bool ownsFolder = false;         // POSIX: the folder was opened for it (not one it was given)
  bool stream = false;             // a copy of a descriptor given open: no file is made for it
  // POSIX: it replaces an old file and its sync is left to a flush of its
  // group (FlushOutputGroup), not made yet; the file stays open till then.
  bool syncLeftToGroup = false;
  uint64_t fileSystem = 0;  // POSIX: the device of the file system it lands on, once known
  // The system's error behind a failure to create, write or put it in place,
  // where one is known (see system_errors.h); 0 otherwise.
  int error = 0;
};

// How an output is made. The defaults are the interactive program's rules;
// ventrix-batch asks for more.
struct OutputRules {
  // The open folder the file goes in, under its name's last component;
  // kNoFolder: the name is a path, its folders followed from the current one.
  FolderHandle folder = kNoFolder;
  // A name that stands and is no regular file (or a link to one) is refused
  // instead of written in place: a FIFO there would hold the run for ever.
  bool regularFilesOnly = false;
  // A link in the file's place is followed only when it is the user's own.
  bool othersLinksRefused = false;
  // The permission bits a new file takes, less the umask (without set-id or
  // sticky bits); -1: 0666 less the umask. A replaced file keeps its own.
  int newFilePermissions = -1;
  // A file that replaces an old one, on a file system where one flush makes
  // every file written there durable and tells of any write that failed
  // (Linux from 5.8 on ext4, XFS, Btrfs, F2FS and tmpfs), is not synced alone
  // when finished: its caller flushes it with others (FlushOutputGroup)
  // before it is put in place. Elsewhere it is synced alone, as ever.
  bool syncLeftToGroup = false;
};

// A file that replaces another is synced before it takes the name.
inline bool SyncedBeforeCommit(const TextOutput& output) {
  return output.replacing && (output.unnamed || !output.tempPath.empty());
}

// Creates the output. False when the file cannot be created there ("Cannot
// access file"): also when an old file stands there but no temporary can be
// made beside it, since it is never cut and rewritten in place.
bool CreateTextOutput(TextOutput& output, const std::string& name, const OutputRules& rules = {});

// Creates the output as a temporary file only, for writing on another thread
// and putting in place later. False, with nothing on disk touched, when the file
// cannot be created that way (it must be written in place, or not at all).
bool CreateTemporaryOutput(TextOutput& output, const std::string& name,
                           const OutputRules& rules = {});

// Makes the output a stream the caller holds open, such as standard output
// (1): the bytes go to a copy of the descriptor as they would go to a file,
// line ends as a file's, and nothing is made, renamed or synced; finishing and
// putting it in place only close the copy. `name` is what the messages call
// it. False, with the system's error, when no copy can be had.
bool OpenStreamOutput(TextOutput& output, int fd, const std::string& name);

// Appends bytes; they are written in large blocks. A failed write is
// recorded in `failed` and the bytes after it are dropped: the caller finds
// it when it finishes the file.
void WriteTextOutput(TextOutput& output, std::string_view bytes);

// Hands a chunk of bytes over to be written, and gives the caller back an
// empty string to fill next (one written before, with its room, when there
// is one). The bytes go out in
// order with those of WriteTextOutput before it.
void HandOverChunk(TextOutput& output, std::string& chunk);

// Has the chunks handed over written on a thread of their own, while the
// caller composes the next ones; for an output made by CreateTemporaryOutput.
// Without a thread to be had, they are written at once, as before.
void StartOutputWriter(TextOutput& output);

// Flushes and gets the file ready to be put in place: a file that replaces
// another is on the disk when this returns. False
// when any write, that sync or the close failed. A file without a name stays
// open, as closing would lose it; its close is checked when it is put in
// place. May run on any thread.
bool FinishTextOutput(TextOutput& output);

// Puts a finished file in place. False when that fails ("Cannot write file"):
// the old file is left whole and the temporary is gone. The old file is
// held open in `replaced` until ReleaseReplacedFiles, so that the rename does
// not wait while the file system frees it.
bool CommitTextOutput(TextOutput& output);

// Makes the finished files among these whose sync was left to their group
// durable: one flush of each file system that holds them, then each file's
// own writes checked. False when a flush fails: every such file of the group
// is then failed (its error set), for the caller to drop, none put in place.
// A file whose own writes failed is failed alone. A file put in place
// without such a flush is synced alone first (CommitTextOutput).
bool FlushOutputGroup(TextOutput* const* outputs, size_t count);

// Lets go of the old files that these outputs replaced. With afterTheProcess
// the file system frees them once the process has ended (the output guard
// keeps them till then, where it runs), else now.
void ReleaseReplacedFiles(TextOutput* const* outputs, size_t count, bool afterTheProcess);

// Closes the output, if still open, and removes its temporary file.
void DropTextOutput(TextOutput& output);

// Finish and commit. False on any failure ("Cannot write file"), with the
// old file left whole and the temporary gone.
bool CloseTextOutput(TextOutput& output);

// The system's own part of an output (text_output_<system>.cpp), for
// text_output.cpp alone.
// Writes some of the bytes; how many, or -1 on failure.
long WriteOutputHandle(intptr_t handle, const char* data, size_t size);
// Has the system start writing the bytes in the range to the disk, without
// waiting for them; where it cannot, the sync at the end writes them.
void StartOutputWriteback(intptr_t handle, uint64_t offset, uint64_t size);
// What FinishTextOutput does once every byte is written.
bool FinishOutputHandle(TextOutput& output);
// What DropTextOutput does once the writer thread has stopped.
void DropOutputHandle(TextOutput& output);

// From text_output.cpp for the system parts: random bits for a temporary's
// name, different at every call on any thread.
uint64_t FreshNameBits();
