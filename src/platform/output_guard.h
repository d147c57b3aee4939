// What removes the temporary names of the runs in this process, however the
// process ends. Each temporary name is recorded before the call that makes it
// and forgotten once it is gone or has become the file's own name. A process
// that ends its own way (or by an ending signal) removes the names still
// recorded itself; a process killed outright runs nothing, so a guard, a
// small process forked at the start, removes them once the process has
// ended. Many runs may record names at once, on any threads.
#pragma once

#include <cstdint>

// Sets up the guard: call it once, early, before any thread and before large
// memory. Without it (or where it cannot be had) only an ending the process
// sees removes the names. On Windows nothing needs guarding: a temporary goes
// with its handle.
void StartOutputGuard();

// How many temporary names the runs may keep at once: the guard's records, no
// more than the guard can hold the folders of (its limit of open files).
int NameRecordRoom();

// The POSIX parts' own (text_output_posix.cpp), with the ending signals held
// by the caller around the record and the call that makes the name:

// Records `name`, in the folder open as `folder` (a descriptor that stays open
// until the record is forgotten), as about to be made by an exclusive create:
// until confirmed, ours is only an empty file of our user without
// permissions. The record's number, or -1 when none is free.
int RecordCreatedName(int folder, const char* name);
// Records a name about to be linked to the file given by device and inode.
int RecordLinkedName(int folder, const char* name, uint64_t device, uint64_t inode);
// The name being created is ours: its file is known now.
void ConfirmName(int record, uint64_t device, uint64_t inode);
// The name is gone or is the file's own now; -1 does nothing.
void ForgetName(int record);

// Hands the old files that runs replaced to the guard, which keeps them open
// until the process has ended. False when no guard takes them.
bool GiveFilesToGuard(const int* fds, int count);
// The most files GiveFilesToGuard takes at once.
constexpr int kFilesGivenAtOnce = 4;
