/*
 * Makes the index page of an output folder and the escaped links to the pages below it. The index
 * is written in the folder acquired from the table, and only a good close lets the replaced file
 * go and the folder be noted as filled.
 */
#include "batch/page_index.h"

#include "platform/text_output.h"

namespace {

bool EndsInSeparator(const std::string& folder) {
  return !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
}

}  // namespace

std::string PageIndexName(const std::string& outputFolder) {
  return outputFolder + (EndsInSeparator(outputFolder) ? "" : "/") + "index.html";
}

// The prefix is joined as MapOutputNames joins it, so "out/lcl/A.HTML" under "out" loses "out/"; a
// name without it is kept whole.
std::string PageLink(const std::string& pageName, const std::string& outputFolder) {
  std::string below = pageName;
  const std::string prefix = outputFolder + (EndsInSeparator(outputFolder) ? "" : "/");
  if (below.compare(0, prefix.size(), prefix) == 0) below.erase(0, prefix.size());
  std::string link;
  for (const char c : below) {
    // Unsigned, so that a byte such as 0xC3 gives the digits 12 and 3, "%C3", and no negative
    // index.
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                      byte == '~' || byte == '/';
    if (kept) {
      link.push_back(c);
    } else if (byte == '\\') {
      link.push_back('/');  // a Windows folder's separator
    } else {
      link.push_back('%');
      link.push_back("0123456789ABCDEF"[byte >> 4]);
      link.push_back("0123456789ABCDEF"[byte & 15]);
    }
  }
  return link;
}

bool WritePageIndex(FolderTable& table, int base, const std::string& outputFolder,
                    const std::vector<PageIndexRow>& rows, std::string& message, int& error) {
  const std::string name = PageIndexName(outputFolder);
  // Set ahead for every early failure and left there on success too: only the return value tells.
  message = "Cannot access file " + name;
  error = 0;
  if (base < 0) base = AddOutputFolder(table, outputFolder, true, -1);
  OutputRules rules;
  rules.folder = AcquireFolder(table, base, error);
  if (rules.folder == kNoFolder) return false;
  rules.regularFilesOnly = true;
  rules.othersLinksRefused = true;
  const RunFolder& folder = table.folders[static_cast<size_t>(base)];
  const int bits = folder.finalPermissions >= 0 ? folder.finalPermissions : folder.permissions;
  // A folder of 0555 gives 0444, then 0644 with the owner's write bit; with both permissions
  // negative the rules keep their default.
  if (bits >= 0) rules.newFilePermissions = (bits & 0666) | 0200;
  TextOutput output;
  bool written = CreateTextOutput(output, name, rules);
  if (written) {
    WriteTextOutput(output, IndexPageText(outputFolder, rows));
    written = CloseTextOutput(output);
    if (!written) message = "Cannot write file " + name;
  }
  error = output.error;
  if (written) {
    TextOutput* replaced = &output;
    ReleaseReplacedFiles(&replaced, 1, true);
    NoteFolderFilled(table, base);
  }
  // Pairs with AcquireFolder above, whether or not the index was written.
  ReleaseFolder(table, base);
  return written;
}
