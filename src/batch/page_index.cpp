#include "batch/page_index.h"

#include <filesystem>
#include <system_error>

#include "platform/text_output.h"

namespace {

bool EndsInSeparator(const std::string& folder) {
  return !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
}

}  // namespace

std::string PageIndexName(const std::string& outputFolder) {
  return outputFolder + (EndsInSeparator(outputFolder) ? "" : "/") + "index.html";
}

std::string PageLink(const std::string& pageName, const std::string& outputFolder) {
  std::string below = pageName;
  const std::string prefix = outputFolder + (EndsInSeparator(outputFolder) ? "" : "/");
  if (below.compare(0, prefix.size(), prefix) == 0) below.erase(0, prefix.size());
  std::string link;
  for (const char c : below) {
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

bool WritePageIndex(const std::string& outputFolder, const std::vector<PageIndexRow>& rows,
                    std::string& message) {
  const std::string name = PageIndexName(outputFolder);
  // No source may have made the folder; "Cannot access file" says it when it
  // cannot be made.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(outputFolder), ignored);
  TextOutput output;
  if (!CreateTextOutput(output, name)) {
    message = "Cannot access file " + name;
    return false;
  }
  WriteTextOutput(output, IndexPageText(outputFolder, rows));
  if (!CloseTextOutput(output)) {
    message = "Cannot write file " + name;
    return false;
  }
  TextOutput* written = &output;
  ReleaseReplacedFiles(&written, 1, true);
  return true;
}
