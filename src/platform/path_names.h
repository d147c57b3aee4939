// How a path names its folder on this system, for the parts of a run that
// split a typed name into its folder and its file name.
#pragma once

#include <string_view>

// The characters after which a path's last name begins: "/" on POSIX, where
// '\' and ':' are ordinary; on Windows '\', '/' and the colon of a drive
// ("A:NAME").
std::string_view PathSeparators();
