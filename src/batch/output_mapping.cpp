#include "batch/output_mapping.h"

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "naming/output_naming.h"
#include "platform/path_names.h"

namespace {

std::string LastName(const std::string& path) {
  const size_t last = path.find_last_of(PathSeparators());
  return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace

SourceOutputs MapOutputNames(const FoundSource& source, const std::string& outputFolder) {
  SourceOutputs outputs;
  std::string base = source.path;
  if (!outputFolder.empty()) {
    const char last = outputFolder.back();
    base = outputFolder + (last == '/' || last == '\\' ? "" : "/") + source.relative;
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

void LeaveOutRepeatedSources(std::vector<FoundSource>& sources, const FolderTable& table) {
  std::unordered_set<std::string> seen;
  seen.reserve(sources.size());
  size_t kept = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    FoundSource& source = sources[i];
    const bool isSource = source.problem.empty();
    const std::string place = FolderPlace(table, source.folder) + "/" + EntryNameKey(source.entry);
    if (isSource && !seen.insert(place).second) continue;
    if (kept != i) sources[kept] = std::move(source);
    ++kept;
  }
  sources.resize(kept);
}

std::vector<SourceOutputs> PlaceOutputs(const std::vector<FoundSource>& sources,
                                        const std::string& outputFolder, FolderTable& table,
                                        int* outputBase) {
  std::vector<SourceOutputs> outputs;
  outputs.reserve(sources.size());
  int base = -1;
  // Each walked folder's mirror, and each mirror folder by its place.
  std::unordered_map<int, int> mirrorOf;
  std::map<std::pair<int, std::string>, int> mirrors;
  for (const FoundSource& source : sources) {
    outputs.push_back(MapOutputNames(source, outputFolder));
    SourceOutputs& placed = outputs.back();
    if (!source.problem.empty()) continue;
    if (outputFolder.empty()) {
      placed.folder = source.folder;
      continue;
    }
    // -o's own folder takes the bits of the first PATH's.
    if (base < 0) base = AddOutputFolder(table, outputFolder, true, source.root);
    mirrorOf.emplace(source.root, base);
    // The walked folders up to one with a mirror already, then down again.
    std::vector<int> chain;
    int walked = source.folder;
    while (mirrorOf.find(walked) == mirrorOf.end()) {
      chain.push_back(walked);
      walked = table.folders[static_cast<size_t>(walked)].parent;
    }
    int mirror = mirrorOf[walked];
    for (size_t k = chain.size(); k-- > 0;) {
      const std::string& name = table.folders[static_cast<size_t>(chain[k])].name;
      auto [place, fresh] = mirrors.emplace(std::make_pair(mirror, EntryNameKey(name)), -1);
      if (fresh) place->second = MirrorFolder(table, mirror, name, chain[k]);
      mirror = place->second;
      mirrorOf.emplace(chain[k], mirror);
    }
    placed.folder = mirror;
  }
  if (outputBase != nullptr) *outputBase = base;
  return outputs;
}

std::string OutputPlace(const FolderTable& table, const FoundSource& source,
                        const SourceOutputs& outputs) {
  if (!source.problem.empty()) return "";
  // A name that can be no file's (an empty one, one that ends in a folder)
  // can only fail to open: it lands nowhere.
  if (source.entry.empty() || source.entry == "." || source.entry == "..") return "";
  // All three names come from one base, so one of them tells.
  return FolderPlace(table, outputs.folder) + "/" + EntryNameKey(LastName(outputs.strippedName));
}

bool FindOutputClash(const std::vector<std::string>& places, size_t& first, size_t& second) {
  std::unordered_map<std::string, size_t> seen;
  seen.reserve(places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    if (places[i].empty()) continue;
    auto [place, fresh] = seen.emplace(places[i], i);
    if (!fresh) {
      first = place->second;
      second = i;
      return true;
    }
  }
  return false;
}
