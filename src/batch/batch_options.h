// The command line of ventrix-batch: options, then the sources and folders.
#pragma once

#include <string>
#include <vector>

#include "intake/balance_check.h"

struct BatchOptions {
  std::vector<std::string> paths;  // sources and folders, as given
  std::string outputFolder;        // -o DIR; empty: each source's files beside it
  BalanceSwitches checks = {true, true, true};
  bool utf8Graphics = false;
  int jobs = 0;  // -j N; 0: the default for the processors at hand
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program's name. False with the complaint
// (one line, no line feed) when they are not a command line of the program:
// an unknown option, a missing or bad value, no path.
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
