// The program ventrix-batch: its command line read, the sources found and
// named, converted a few at a time, and what happened printed in the order
// the sources were found, whatever the parallelism.
#pragma once

#include <string>
#include <vector>

// Where more sources at once stop paying (see the benchmark): the default
// number of jobs beyond a single processor.
constexpr int kDefaultJobsCap = 16;

// The exit status: 0 every source converted (findings or not), 1 one or more
// failed or standard output could not be written, 2 a usage error.
int RunBatch(const std::vector<std::string>& arguments);
