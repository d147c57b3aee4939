// Writes the three files of a run from the finished store: the graphics, the
// expanded and the stripped file, in that order as far as anyone can see.
#pragma once

#include <string>

#include "intake/line_store.h"

// Shows each file's status, then writes it; ends the run with the first
// file's "Cannot access file", "Cannot write file" or "Out of memory for the
// output files", the files before it in place and whole, those after it
// untouched. When all three can be written
// through temporary files they are composed side by side on their own
// threads and put in place in order afterwards; otherwise one after the other.
// The old files that the new ones replaced may still be let go of on a helper
// thread when this returns.
void WriteOutputFiles(const std::string& graphicsName, const std::string& expandedName,
                      const std::string& strippedName, const LineStore& store);

// Waits until the old files are let go of.
void FinishOutputFiles();
