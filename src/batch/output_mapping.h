// The output names of each source, and where they land: beside it,
// named from its whole name, or under an output folder mirroring where it was
// found. Outputs are told apart by where they land (the folder's device and
// inode, then the rest of the path), not by how a path was spelt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "batch/folder_table.h"
#include "batch/source_walk.h"

struct SourceOutputs {
  std::string graphicsName;
  std::string expandedName;
  std::string strippedName;
  std::string pageName;        // NAME.HTML, written with --html
  bool graphicsInput = false;  // the source is a graphics file read back
  int folder = -1;             // the run's folder the files go in
};

// The names the interactive program gives when the output name is the
// source's whole name (src/fat.pp: src/FAT.PP.GRA, .EXP, .STR); with an output
// folder, that folder and the source's path below its PATH instead of the
// source's own folder.
SourceOutputs MapOutputNames(const FoundSource& source, const std::string& outputFolder);

// Leaves out each source reached again, the same name in the same folder (the
// folder known by its device and inode), by naming it twice or by naming a
// folder and a file in it: it is converted once, where it was first found.
// Hard links under other names stay sources of their own.
void LeaveOutRepeatedSources(std::vector<FoundSource>& sources, const FolderTable& table);

// The names of each source's files and the folder they go in: the source's
// own, or its mirror under the output folder (made when first used). With
// base given, it gets the output folder's own place in the table (-1 when no
// source was placed under it).
std::vector<SourceOutputs> PlaceOutputs(const std::vector<FoundSource>& sources,
                                        const std::string& outputFolder, FolderTable& table,
                                        int* base = nullptr);

// Where a source's files land: empty for an entry that is no source, or a
// name no file can have.
std::string OutputPlace(const FolderTable& table, const FoundSource& source,
                        const SourceOutputs& outputs);

// Finds two sources whose files land in the same place: true with their
// places (first < second, the earliest such pair).
bool FindOutputClash(const std::vector<std::string>& places, size_t& first, size_t& second);
