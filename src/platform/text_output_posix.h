// What text_output_posix.cpp asks of the system beyond POSIX: Linux's own
// help in text_output_linux.cpp, or the stand-ins of text_output_portable.cpp
// for the other POSIX systems (and the build without Linux-only features).
#pragma once

#include <cstdint>
#include <string>

// A file without a name in the folder open as `folder`, or -1 where the file
// system has none (or refuses one). Portable: always -1.
int OpenUnnamedFile(int folder);

// The path through which a file without a name, open as fd, is linked to a
// name (Linux: its /proc entry).
std::string UnnamedFileSource(int fd);

// Writes the file's data to the disk; false when that fails.
bool SyncFileData(int fd);

// Has the system start writing the range to the disk without waiting for it;
// where it cannot, the sync at the end writes it.
void StartFileWriteback(int fd, uint64_t offset, uint64_t size);

// A reference to the file `name` in the folder that keeps it from being
// freed, asking no permission on it and not opening it as a device would be
// opened; -1 when there is none.
int HoldFile(int folder, const std::string& name);

// The folder `name` in the folder open as `folder` (AT_FDCWD for the current
// one), open for making, renaming and removing names relative to it, without
// following a link at `name`; -1 when it cannot be had.
int OpenFolderStep(int folder, const char* name);

// Copies the extended attributes (the access ACL, every user.* attribute, and
// the security.* and trusted.* ones where the system lets the user set them)
// of the file `name` in the folder to the file open as fd. False when an ACL
// or a user.* attribute cannot be copied. Portable: nothing to copy.
bool CopyExtendedAttributes(int folder, const std::string& name, int fd);
