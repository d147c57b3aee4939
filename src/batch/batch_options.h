// The command line of ventrix-batch: options, then the sources and folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "intake/balance_check.h"

// The PATH that stands for standard input.
inline constexpr char kStandardInputPath[] = "-";

// The one file --stdout writes to standard output.
enum class StandardOutputFile : uint8_t { kNone, kGraphics, kExpanded, kStripped, kPage };

struct BatchOptions {
  std::vector<std::string> paths;  // sources and folders, as given
  std::string outputFolder;        // -o DIR; empty: each source's files beside it
  BalanceSwitches checks = {true, true, true};
  bool checksGiven = false;  // --checks was given: with --stdout no check runs without it
  bool check = false;        // --check: each source read and checked, nothing written
  StandardOutputFile standardOutput = StandardOutputFile::kNone;  // --stdout=FILE
  // --stdin-name=NAME: what findings and messages call the source "-".
  bool standardInputNamed = false;
  std::string standardInputName;
  bool utf8Graphics = false;
  bool html = false;  // each source's page too, and with an output folder its index
  int jobs = 0;       // -j N; 0: the default for the processors at hand
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program's name. False with the complaint
// (one line, no line feed) when they are not a command line of the program:
// an unknown option, a missing or bad value, no path; "-" without --stdout or
// --check, or twice; --stdout with other than one path, or with -o or
// --check; --stdin-name without "-".
bool ParseBatchOptions(const std::vector<std::string>& arguments, BatchOptions& options,
                       std::string& complaint);

// "Usage: ventrix-batch [OPTION]... PATH...", and with help every option.
std::string BatchUsage(bool help, int defaultJobsCap);

// "ventrix-batch 1.0.0".
std::string BatchVersion();

// The sources converted at once by default: the cap, whatever the processors
// (a job waits on the disk as much as on a processor: reading, making files,
// freeing old ones), but one on a single processor, which takes no threads.
int DefaultBatchJobs(int usableCores, int cap);
