// The sources of a command line: each PATH that is a file as it is, each
// folder walked depth-first for Pascal sources, its entries (files and
// folders together) in the byte order of their names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FoundSource {
  std::string path;      // as found: the PATH itself, or PATH/folder/name
  std::string relative;  // below the folder PATH it was found under; for a file PATH its name
  uint64_t size = 0;     // bytes, when known (for the progress line)
  // A folder that could not be read: the message ("Cannot read folder"); the
  // entry is then no source.
  std::string problem;
};

// True for a name whose last extension is .pas .pp .p .inc .dpr .lpr or .dpk
// in any letter case.
bool IsPascalSourceName(std::string_view name);

// In the order of the paths. A PATH that is no folder (a file, a missing
// name) is a source whatever its name; in a walk only Pascal sources are
// taken, and links to folders are not followed.
std::vector<FoundSource> FindSources(const std::vector<std::string>& paths);
