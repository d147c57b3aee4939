// Turns the two names of the form into the names the run uses.
#pragma once

#include <string>

// Reduces a source name to its upper-cased bare file name (after the last
// '\', ':' or '/').
void StripDirectory(std::string& sourceName);

// Upper-cases the file name part of outputName (after the system's last path
// separator) and appends ".STR"; fills the ".EXP" and ".GRA" names. Returns whether the source is a
// graphics file: its last extension (after the last dot past the first character) begins with
// ".GRA".
bool DeriveOutputNames(const std::string& sourceName, std::string& outputName,
                       std::string& expandedName, std::string& graphicsName);
