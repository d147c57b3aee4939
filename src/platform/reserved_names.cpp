/*
 * Judges a typed output name by its text alone, without asking the file system. The path is split
 * at separators after any drive prefix, and each component is tested as a device name. Only a name
 * that passes is then searched for forbidden characters and a trailing separator.
 */
#include "platform/reserved_names.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Where the path proper begins: after a drive letter and its colon.
size_t AfterDrive(const std::string& name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return 2;
  return 0;
}

}  // namespace

bool IsDeviceName(const std::string& component) {
  // Cut at the first dot, then trimmed: "nul .txt" becomes "NUL" and matches.
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         ((base[3] >= '0' && base[3] <= '9') || base[3] == '\xFD');
}

bool NamesADevice(const std::string& path) {
  std::string component;
  for (size_t i = AfterDrive(path); i <= path.size(); ++i) {
    // The extra pass at the path's end tests the last component, as "con" in "a/con".
    if (i == path.size() || IsSeparator(path[i])) {
      if (IsDeviceName(component)) return true;
      component.clear();
    } else {
      component += path[i];
    }
  }
  return false;
}

bool IsForbiddenOutputName(const std::string& name) {
  if (name.empty() || NamesADevice(name)) return true;
  // Starting past the drive lets "A:X" through, while "AB:X" fails on its colon.
  for (size_t i = AfterDrive(name); i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*')
      return true;
  }
  // A name that ends in a separator names a directory.
  return IsSeparator(name.back());
}
