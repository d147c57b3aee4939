// Writes the files of a conversion from the finished store: the graphics, the
// expanded and the stripped file, and the page when one is asked for, in that
// order as far as anyone can see.
#pragma once

#include <string>
#include <string_view>

#include "conversion/conversion.h"
#include "intake/engine_failure.h"
#include "intake/line_origins.h"
#include "intake/line_store.h"

// The files' lines are composed in memory, a chunk at a time, and a line is
// composed whole however long it is: when that memory cannot be had.
inline constexpr FixedMessage kOutOfMemoryMessage = "Out of memory for the output files";

// Tells progress as each file's stage begins and its "private stack full"
// count is known, then writes it; fails the conversion (EngineFailure) with
// the first file's "Cannot access file", "Cannot write file" or "Out of memory
// for the output files" (result.failedStage says whose), the files before it
// in place and whole, those after it untouched, no temporary left. When all
// can be written through temporaries and processors allow, they are
// composed side by side on their own threads and put in place in order
// afterwards; otherwise one after the other. Only the outputs the request
// makes (OutputsMade) are written, and with request.outputStream to that
// stream instead of files. result's stackFull (of the files written) and
// oldFiles are filled in, and with a page (request.pageName, the store's
// lines' origins given) its facts; the page shows result's findings. Each
// file is made by the rules. With the request's keepForGroupFlush, files that
// wait for their group's flush are written aside all the same and kept in
// result.kept, none put in place.
void WriteOutputFiles(const ConversionRequest& request, const OutputRules& rules,
                      const LineStore& store, const LineOrigins* origins, int processors,
                      ConversionResult& result, const ConversionProgress* progress);
