// For the POSIX tests of outputs: files without a name refused at will, as a
// file system without them (some network and FUSE ones) refuses them, so that
// outputs take their named temporaries. Where the build has no such files
// (text_output_portable.cpp) there is nothing to refuse.
#pragma once

// From now on, files without a name are refused (true) or given where the
// file system has them (false, as at the start).
void RefuseUnnamedFiles(bool refused);

// Whether they are refused now. text_output_linux.cpp asks it through a weak
// reference, which stays empty in the program: it never links this unit.
bool UnnamedFilesRefused();
