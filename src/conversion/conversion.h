// One source converted into its three files, as a call: it hands back what
// happened instead of ending the process, and never touches the screen.
// Calls may run one after another in one process, and several at once on
// different threads, each with results identical to a run of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "intake/balance_check.h"
#include "platform/folders.h"
#include "platform/text_output.h"
#include "writers/html_page.h"

// The stages of a conversion, in the order they run; the page only when one
// is asked for.
enum class ConversionStage : uint8_t { kReading, kGraphics, kExpanded, kStripped, kPage };

// Which outputs a conversion makes: a bit for each writing stage.
using ConversionOutputs = uint8_t;
constexpr ConversionOutputs OutputBit(ConversionStage stage) {
  return static_cast<ConversionOutputs>(1u << static_cast<unsigned>(stage));
}
inline constexpr ConversionOutputs kNoOutputs = 0;
inline constexpr ConversionOutputs kThreeFiles = OutputBit(ConversionStage::kGraphics) |
                                                 OutputBit(ConversionStage::kExpanded) |
                                                 OutputBit(ConversionStage::kStripped);

// What becomes of the old files that the new ones replaced.
enum class ReplacedFiles : uint8_t {
  kFreedNow,  // let go before the call returns: the file system frees them now
  // Let go before the call returns, for the file system to free once the
  // process has ended (the output guard holds them till then).
  kFreedAfterTheProcess,
  // As kFreedAfterTheProcess, except that the files written side by side
  // keep theirs in the result's oldFiles for the caller to let go of with
  // ReleaseOldFiles (the interactive program does, on a helper thread, while
  // it shows its summary).
  kKeptForCaller,
};

// Sources of fewer bytes than this are converted on the calling thread alone,
// in the workspace's buffers: threads and fresh memory would cost them more
// than they save.
inline constexpr size_t kThreadlessSourceBytes = size_t{256} << 10;

struct ConversionRequest {
  std::string sourceName;  // the file to read, and the name the messages give
  // With bytesGiven the source is these bytes (they must outlive the call)
  // and nothing is opened.
  bool bytesGiven = false;
  std::string_view sourceBytes;
  // A descriptor open for reading, such as standard input (0): the source,
  // read from where it stands to its very end, and left open; sourceName
  // names it. -1: sourceName is opened.
  int sourceStream = -1;
  // A source opened by its name is read only while it is a regular file (or
  // a link to one), without waiting on a FIFO or device there.
  bool sourceRegularOnly = false;
  bool graphicsInput = false;  // the source is a graphics file read back
  std::string graphicsName;    // the three files to write
  std::string expandedName;
  std::string strippedName;
  // The outputs made. None: the read phase and its checks alone, with no
  // layout pass, no writer, and no file, folder or temporary touched.
  ConversionOutputs outputs = kThreeFiles;
  // A descriptor open for writing, such as standard output (1): each output
  // asked for is written to it instead of a file, in their order, the bytes
  // its file would hold; its name only names it in messages, and nothing
  // else is made. -1: the outputs are files.
  int outputStream = -1;
  // With the graphics or the expanded file not made, the layout pass is
  // still run once, composing nothing, so that stackFull holds the counts a
  // conversion into all three gives (both files' passes are that one pass).
  // Off, such a stage counts none.
  bool stackFullOfEveryPass = false;
  // With a name, the page of the conversion too (writers/html_page), put in
  // place after the three (or sent to outputStream), whatever `outputs` says;
  // the read phase then notes where each stored line came from, which costs
  // a run without it nothing.
  std::string pageName;
  BalanceSwitches checks;
  bool utf8Graphics = false;  // the graphics file's bars and markers in UTF-8
  int processors = 1;         // how many processors the call may keep busy; 1: no helper threads
  // A source of known size below this takes no helper threads (0: any may).
  size_t threadlessBelow = kThreadlessSourceBytes;
  ReplacedFiles replaced = ReplacedFiles::kFreedNow;
  // Files that replace old ones, where one flush of their file system makes
  // many files durable at once (OutputRules::syncLeftToGroup), are not synced
  // and put in place by the call: the source's finished files (the three and
  // the page) are kept for the caller (result.kept), who flushes many
  // sources' at once (FlushOutputGroup) and then puts each source's in place
  // (PlaceKeptOutputs). A source that replaces no such file, makes only some
  // of the files, writes to a stream, or whose files cannot all be written
  // aside, is put in place by the call as ever.
  bool keepForGroupFlush = false;
  // The most bytes this call's line store may hold (0: no limit), refused as
  // the system refuses memory: for tests of one call running out of it.
  size_t memoryLimit = 0;

  // Where ventrix-batch reads and writes; the interactive program leaves
  // these as they are.
  // The source as the name sourceEntry in the open folder, where a walk found
  // it: read only while it is a regular file (or a link to one). kNoFolder:
  // sourceName is opened as named.
  FolderHandle sourceFolder = kNoFolder;
  std::string sourceEntry;
  // How the three files are made (the folder they go in, the names refused).
  OutputRules outputRules;
  // Asked, once the source is read, for the open folder the three files go in
  // (instead of outputRules.folder): ventrix-batch makes -o's folders only
  // for sources it has read. kNoFolder, with the system's error, fails the
  // conversion with "Cannot access file" and the graphics file's name. Null:
  // the rules as they stand.
  FolderHandle (*outputFolder)(void* context, int& error) = nullptr;
  void* outputFolderContext = nullptr;
  // A new file takes the source's permission bits less the umask, never
  // readable by more than its source, and its owner may write it (a later
  // run replaces it); a source that is no plain file gives the umask's.
  bool permissionsOfTheSource = false;
};

// The outputs the request makes: those `outputs` asks for, and the page when
// it has a name.
inline ConversionOutputs OutputsMade(const ConversionRequest& request) {
  return request.pageName.empty()
             ? request.outputs
             : static_cast<ConversionOutputs>(request.outputs | OutputBit(ConversionStage::kPage));
}

// Old files kept for the caller (ReplacedFiles::kKeptForCaller); -1 none.
struct OldFiles {
  intptr_t handles[4] = {-1, -1, -1, -1};
};

// Lets go of them; see ReleaseReplacedFiles. May run on any thread.
void ReleaseOldFiles(OldFiles& files, bool afterTheProcess);

// A source's files, written and finished but not yet put in place,
// kept for the caller (ConversionRequest::keepForGroupFlush). Each holds its
// file open, and the folder it lands in must stay open until it is placed or
// dropped.
struct KeptOutputs {
  // The graphics, the expanded and the stripped file, and the page when one
  // is made.
  TextOutput files[4];
  std::string names[4];  // as the request named them
  size_t count = 3;
};

// Puts the kept files in place in their order, once their group is flushed,
// each old file they replace into `oldFiles` for the caller to let go of
// (ReleaseOldFiles). False when one cannot be put in place (its flush failed
// included): `message` is "Cannot write file NAME" and `error` the system's
// error, the files before it are in place, it and those after it are gone.
bool PlaceKeptOutputs(KeptOutputs& kept, OldFiles& oldFiles, std::string& message, int& error);

// Drops them: none put in place, every old file left as it was.
void DropKeptOutputs(KeptOutputs& kept);

struct ConversionResult {
  // The source was read and every output asked for is written (all three
  // files in place, by default), or with `kept`, written and waiting for the
  // caller to put them in place.
  bool written = false;
  // The failure's message, the text alone ("Cannot open file NAME", "Out of
  // string space.", "Cannot access file NAME", ...: each program shows it its
  // own way), and the status it ends with; empty and 0 when written.
  std::string message;
  int status = 0;
  // The system's error behind the failure, where one is known (see
  // platform/system_errors.h); 0 otherwise.
  int error = 0;
  ConversionStage failedStage = ConversionStage::kReading;
  // In the order the summary lists them, each column counted in the source's
  // physical line.
  std::vector<BalanceFinding> findings;
  // "private stack full" messages of each stage that ran: the read phase,
  // the graphics file's and the expanded file's layout passes.
  int64_t stackFull[3] = {0, 0, 0};
  OldFiles oldFiles;                  // with ReplacedFiles::kKeptForCaller
  HtmlPageFacts page;                 // with a page written
  std::unique_ptr<KeptOutputs> kept;  // with keepForGroupFlush, files left to the caller
};

// What one call sets up and the next can use again (the line store's room,
// its blocks, the threads' working buffers), so that a caller converting
// many sources does not set them up for each. Owned by the caller, used by
// one call at a time; a null workspace makes the call use one of its own.
// The last call's lines stay in it until the next call or its deletion, so
// that a caller may give its memory back while it does something else.
struct ConversionWorkspace;
ConversionWorkspace* NewConversionWorkspace();
void DeleteConversionWorkspace(ConversionWorkspace* workspace);

// Before the first call, once per process and before any thread: starts what
// removes the temporaries of a process killed outright (the output guard, a
// process of its own). Beyond that child, its socket and the memory they
// share, it changes nothing of the calling process. What a whole program
// needs is the program's to set up, before this: the terminal and the
// signals that end the run (StartTerminal, or StartEndingSignals without a
// screen) and, under a limit on the address space, the allocator's arenas
// (BoundAllocatorArenas). The calls work without them; they keep the
// program's own promises (the terminal given back, a run that fits a limit
// fitting it with threads too).
void PrepareConversions();

// Tells the caller, on the calling thread, as each stage begins and as each
// stage's count of "private stack full" messages is known, in the order in
// which the interactive program shows them. Any member may be null.
struct ConversionProgress {
  void (*stageBegins)(void* context, ConversionStage stage) = nullptr;
  void (*stackFull)(void* context, ConversionStage stage, int64_t count) = nullptr;
  void* context = nullptr;
};

// Converts the source. Every guarantee of the output files holds: each file
// old or new and whole, never a temporary left behind. Failures come back in
// the result, never as an exception: any standard exception on the way (the
// want of memory above all, a progress callback's too) fails the stage as
// its want of memory does. The old files that
// the new ones replaced are let go before it returns (request.replaced says
// how), unless kept for the caller.
ConversionResult ConvertSource(const ConversionRequest& request,
                               ConversionWorkspace* workspace = nullptr,
                               const ConversionProgress* progress = nullptr);
