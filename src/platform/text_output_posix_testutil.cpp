/*
 * Keeps one process-wide flag, atomic so threads may set and read it.
 */
#include <atomic>

#include "platform/text_output_testutil.h"

namespace {

std::atomic<bool> refusing{false};

}  // namespace

void RefuseUnnamedFiles(bool refused) { refusing.store(refused); }

bool UnnamedFilesRefused() { return refusing.load(); }
