// What text_output_posix.cpp asks of the system beyond POSIX: Linux's own
// help in text_output_linux.cpp, or the stand-ins of text_output_portable.cpp
// for the other POSIX systems (and the build without Linux-only features).
#pragma once

#include <cstdint>
#include <string>

// A file without a name in the folder open as `folder`, with the permission
// bits `mode` less the umask (or as the folder's default ACL has them), or -1
// where the file system has none (or refuses one). Portable: always -1.
int OpenUnnamedFile(int folder, int mode);

// The path through which a file without a name, open as fd, is linked to a
// name (Linux: its /proc entry).
std::string UnnamedFileSource(int fd);

// Writes the file's data to the disk; false when that fails.
bool SyncFileData(int fd);

// Whether one flush of the file system that holds the open folder makes every
// file written there durable and reports any write that failed: Linux from
// 5.8 (where syncfs reports write-back errors) on ext4, XFS, Btrfs, F2FS and
// tmpfs. Elsewhere, and in the portable build, never.
bool GroupFlushHonoured(int folder);

// Flushes the whole file system that holds the open file or folder; false
// when that fails.
bool SyncFileSystem(int fd);

// False when a write to the open file, already flushed, failed since it was
// opened.
bool FileWritesHeld(int fd);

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

// Linux's own (text_output_linux.cpp), named here for its tests: whether a
// kernel of this release reports write-back errors from syncfs, and whether a
// file system of this type (statfs's f_type) makes every file durable in it.
bool KernelReportsFlushErrors(const char* release);
bool FileSystemHonoursGroupFlush(unsigned long type);
