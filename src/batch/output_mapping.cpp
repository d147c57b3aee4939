#include "batch/output_mapping.h"

#include <unordered_map>

#include "naming/output_naming.h"

SourceOutputs MapOutputNames(const FoundSource& source, const std::string& outputFolder) {
  SourceOutputs outputs;
  std::string base = source.path;
  if (!outputFolder.empty()) {
    const char last = outputFolder.back();
    base = outputFolder + (last == '/' || last == '\\' ? "" : "/") + source.relative;
    const size_t slash = base.find_last_of('/');
    outputs.folder = base.substr(0, slash);
  }
  std::string sourceName = source.path;
  StripDirectory(sourceName);
  outputs.strippedName = base;
  outputs.graphicsInput = DeriveOutputNames(sourceName, outputs.strippedName, outputs.expandedName,
                                            outputs.graphicsName);
  // The page's name is the others' base, as the form's names are made.
  outputs.pageName = outputs.strippedName.substr(0, outputs.strippedName.size() - 4) + ".HTML";
  return outputs;
}

bool FindOutputClash(const std::vector<SourceOutputs>& outputs, size_t& first, size_t& second) {
  // All three names come from one base, so one of them tells.
  std::unordered_map<std::string, size_t> seen;
  seen.reserve(outputs.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    auto [place, fresh] = seen.emplace(outputs[i].strippedName, i);
    if (!fresh) {
      first = place->second;
      second = i;
      return true;
    }
  }
  return false;
}
