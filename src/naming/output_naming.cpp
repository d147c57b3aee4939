#include "naming/output_naming.h"

#include "platform/path_names.h"

namespace {

void UpperCaseFrom(std::string& name, size_t start) {
  for (size_t i = start; i < name.size(); ++i)
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
}

}  // namespace

void StripDirectory(std::string& sourceName) {
  size_t last = sourceName.find_last_of("\\:/");
  if (last != std::string::npos) sourceName.erase(0, last + 1);
  UpperCaseFrom(sourceName, 0);
}

bool DeriveOutputNames(const std::string& sourceName, std::string& outputName,
                       std::string& expandedName, std::string& graphicsName) {
  std::string source = sourceName;
  UpperCaseFrom(source, 0);
  bool graphicsInput = false;
  // The last extension tells: calc.grammar.pas is Pascal, my.v2.gra a graphics
  // file. A dot that begins the name starts no extension.
  size_t dot = source.rfind('.');
  graphicsInput = dot != std::string::npos && dot >= 1 && source.compare(dot, 4, ".GRA") == 0;
  // The folder part stays as typed, up to the last of the system's own
  // separators.
  size_t slash = outputName.find_last_of(PathSeparators());
  UpperCaseFrom(outputName, slash == std::string::npos ? 0 : slash + 1);
  expandedName = outputName + ".EXP";
  graphicsName = outputName + ".GRA";
  outputName += ".STR";
  return graphicsInput;
}
