// What the POSIX parts share of folders (folders_posix.cpp): the walk of an
// output's path, one component at a time, and the process's umask.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/folders.h"

// The umask, read once (asking changes it for a moment): at the latest when
// the output guard starts, before any thread.
mode_t ProcessUmask();

// Follows `path` from the folder `start` (AT_FDCWD for the current one) one
// component at a time, each link on the way only as the sticky rule allows,
// one in the place of the last component only as `lastRule` allows. With
// `lastIsFolder`, every component is a folder: the walk stops at the first
// that does not stand, the rest going to `missing`. Otherwise the last is a
// file's name, which need not stand: `last` gets it. The folder reached, a
// descriptor of its own (never `start`), or -1 with `error` (0 for a link
// refused).
int WalkOutputPath(int start, const std::string& path, LinkRule lastRule, bool lastIsFolder,
                   std::string& last, std::vector<std::string>& missing, int& error);

// The kernel's rule for links in sticky world-writable folders, and ours.
bool MayFollowLink(int folder, const struct stat& link, LinkRule rule);
