// Files without a name refused, for the POSIX unit tests that need the named
// temporaries a file system without such files gives
// (unnamed_file_refusal_preload.cpp, linked into them).
#pragma once

// From now on, opens of a file without a name fail (true) or pass (false).
void RefuseUnnamedFiles(bool refused);
