// The output names of each source: beside it, named from its whole
// name, or under an output folder mirroring where it was found.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "batch/source_walk.h"

struct SourceOutputs {
  std::string graphicsName;
  std::string expandedName;
  std::string strippedName;
  std::string pageName;        // NAME.HTML, written with --html
  bool graphicsInput = false;  // the source is a graphics file read back
  std::string folder;          // under an output folder: the folder the files go in
};

// The names the interactive program gives when the output name is the
// source's whole name (src/fat.pp: src/FAT.PP.GRA, .EXP, .STR); with an output
// folder, that folder and the source's path below its PATH instead of the
// source's own folder.
SourceOutputs MapOutputNames(const FoundSource& source, const std::string& outputFolder);

// Finds two sources that would write the same files: true with their places
// (first < second, the earliest such pair).
bool FindOutputClash(const std::vector<SourceOutputs>& outputs, size_t& first, size_t& second);
