// Windows keeps no limit of its own on a process's handles worth minding; the
// C runtime's descriptors, which each source takes one of, are the bound.
#include "platform/file_limits.h"

namespace {

constexpr int kRuntimeDescriptors = 2048;

}  // namespace

void RaiseOpenFileLimit() {}

int OpenFilesLeft() { return kRuntimeDescriptors - 16; }
