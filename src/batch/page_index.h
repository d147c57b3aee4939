// The index of a tree's pages that ventrix-batch --html writes under -o DIR:
// DIR/index.html, a row for each source in the order found, written and
// replaced as every output is.
#pragma once

#include <string>
#include <vector>

#include "writers/html_page.h"

// The index's name in the output folder.
std::string PageIndexName(const std::string& outputFolder);

// The link from the index to a page under the output folder: the page's path
// below the folder, each byte but letters, digits, "-._~" and "/" as %XX.
std::string PageLink(const std::string& pageName, const std::string& outputFolder);

// Writes the index. False with the message ("Cannot access file NAME",
// "Cannot write file NAME"), the old index whole and no temporary left.
bool WritePageIndex(const std::string& outputFolder, const std::vector<PageIndexRow>& rows,
                    std::string& message);
