// The sources of a command line: each PATH that is a file as it is, each
// folder walked depth-first for Pascal sources, its entries (files and
// folders together) in the byte order of their names. Every folder the walk
// goes into goes into the run's folder table, which keeps where each source
// was found whatever happens to the paths meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/folder_table.h"

struct FoundSource {
  std::string path;      // as found: the PATH itself, or PATH/folder/name
  std::string relative;  // below the folder PATH it was found under; for a file PATH its name
  uint64_t size = 0;     // bytes, when known (for the progress line)
  // What kept it from being looked at: the message ("Cannot read folder",
  // "Cannot enter folder", "Cannot open file") and the system's error
  // behind it. The entry is then no source.
  std::string problem;
  int error = 0;
  // Where it is: its folder in the table and its name there. A file PATH is
  // opened as named; its folder is then that of its name (where its files go
  // without -o), or one that cannot be had.
  int folder = -1;
  std::string entry;
  bool named = false;
  // The PATH "-": standard input, in no folder.
  bool standardInput = false;
  // A file PATH that stands and is no regular file (a FIFO, a device), or
  // that leads to standard input (/dev/stdin): it has no folder of its own to
  // write beside it.
  bool special = false;
  // The folder PATH it was found under (a file PATH's own folder).
  int root = -1;
};

// True for a name whose last extension is .pas .pp .p .inc .dpr .lpr or .dpk
// in any letter case.
bool IsPascalSourceName(std::string_view name);

// In the order of the paths. A PATH that is no folder (a file, a missing
// name) is a source whatever its name, "-" standard input; in a walk only Pascal sources are
// taken (a link to a file as the file), links to folders are not followed,
// and a folder or entry that cannot be read, entered or reached is found
// with its problem. No depth and no length of path is too much: the walk
// keeps only so many folders open (the table's capacity) and goes back up
// by "..".
std::vector<FoundSource> FindSources(const std::vector<std::string>& paths, FolderTable& table);
