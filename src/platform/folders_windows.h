// What the Windows parts share of folders (folders_windows.cpp): the path an
// open folder was opened by, for names made in it.
#pragma once

#include <string>

#include "platform/folders.h"

// The folder's path, as it was opened (its handle keeps it from being renamed
// or removed meanwhile).
const std::string& FolderPath(FolderHandle folder);

// `name` in the folder at `path`.
std::string JoinedPath(const std::string& path, const std::string& name);
