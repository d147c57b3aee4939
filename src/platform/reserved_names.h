// The names Windows keeps for itself: its devices, and the characters a file
// name may not hold. Plain rules over code page 437 names, the same on every
// system (and tested on each), for the Windows parts of text_input and
// text_output.
#pragma once

#include <string>

// A name Windows keeps for a device, in any letter case and with any
// extension: CON.GRA is the console, not a file. COM and LPT take a digit,
// or the superscript two (0xFD in code page 437).
bool IsDeviceName(const std::string& component);

// True when any component of the path is a device name.
bool NamesADevice(const std::string& path);

// Names Windows forbids (<>:"|? and *, control codes, a colon other than a
// drive's) or keeps for a device, and names of a directory.
bool IsForbiddenOutputName(const std::string& name);
