// Runs the whole engine over a source held in memory and checks the promises
// its files make: no character of the program is lost, and the graphics file
// reads back into the stored texts. Shared by the corpus test and the fuzz
// target so that both judge a run by the same rules.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "intake/line_store.h"
#include "platform/text_input.h"

// One in-process run: the store and the three files as bytes.
struct PipelineRun {
  LineStore store;
  std::string graphics;
  std::string expanded;
  std::string stripped;
  // How the read phase runs: on at most this many processors (0: all there
  // are; 1: no helper threads), reading blocks of this many bytes.
  int processors = 0;
  size_t blockSize = kTextInputBlockSize;
  // Text blocks kept from one run to the next, as a conversion's workspace keeps them.
  std::vector<std::unique_ptr<std::string>> spareTexts;

  PipelineRun() = default;
  PipelineRun(const PipelineRun&) = delete;
  PipelineRun& operator=(const PipelineRun&) = delete;
  ~PipelineRun();  // frees the store's two blocks
};

// Read phase and the three writers over the bytes. A run used again keeps the
// store's room.
void RunPipeline(std::string_view source, bool graphicsInput, PipelineRun& run);

// Blanks are space, tab, form feed, carriage return and line feed.
bool IsBlank(unsigned char c);

// The bytes of the text that are not blanks, in order.
std::string NonBlankBytes(std::string_view text);

// The source as the input stream hands it out: everything before its first
// Ctrl-Z.
std::string_view CutAtCtrlZ(std::string_view source);

// What reading a stored text back from its graphics line gives: nothing for an
// empty source line (the lone line feed), otherwise the text without the
// blanks and the writer's bars and markers it begins with, which the reader
// cannot tell from the line's graphics.
std::string ExpectedReadBack(std::string_view storedText);

// Each check returns an empty string when it holds, else what went wrong.

// The two non-blank byte strings are equal; `what` names the compared text.
// On a difference tells where, with the source line of the first difference.
std::string CompareNonBlank(std::string_view expectedText, std::string_view actualText,
                            const std::string& what);

// Every graphics line is its number, a colon, bars, a marker, blanks and then
// exactly the stored text; every expanded line is blanks and then exactly the
// stored text; one line of each per stored line.
std::string CheckFileShapes(const PipelineRun& run);

// Reads the graphics file back with the graphics flag on: line i gives
// ExpectedReadBack of stored text i, and then the input ends. The texts read
// are appended to readBack.
std::string CheckReadBack(const PipelineRun& run, std::string& readBack);

// The whole set for a source read as Pascal: nothing lost in any of the three
// files, the file shapes, the read-back, and a second run over the graphics
// file that keeps every non-blank byte read back (and, when no stored text
// begins with the writer's drawing, blanks aside, the non-blank bytes of the
// first stripped file). Returns every failure found; empty when all hold.
std::vector<std::string> CheckWholePipeline(std::string_view source);
// The same in two runs of the caller's, as they are set (and kept for the next).
std::vector<std::string> CheckWholePipeline(std::string_view source, PipelineRun& first,
                                            PipelineRun& second);

// Printable form of bytes for messages: control bytes, bytes of 128 or more
// and backslashes as \xNN.
std::string Printable(std::string_view bytes, size_t limit = 80);
