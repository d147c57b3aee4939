// The index of a tree's pages that ventrix-batch --html writes under -o DIR:
// DIR/index.html, a row for each source in the order found, made in the open
// folder of DIR and replaced by the rules every output of the run keeps.
#pragma once

#include <string>
#include <vector>

#include "batch/folder_table.h"
#include "writers/html_page.h"

// The index's name in the output folder.
std::string PageIndexName(const std::string& outputFolder);

// The link from the index to a page under the output folder: the page's path
// below the folder, each byte but letters, digits, "-._~" and "/" as %XX.
std::string PageLink(const std::string& pageName, const std::string& outputFolder);

// Writes the index into the output folder, `base` in the table (-1: none
// placed yet, it is added). A new index takes the bits of that folder less
// the execute bits and the umask, as readable as the folder's own listing.
// False with the message ("Cannot access file NAME", "Cannot write file
// NAME") and the system's error, the old index whole and no temporary left.
bool WritePageIndex(FolderTable& table, int base, const std::string& outputFolder,
                    const std::vector<PageIndexRow>& rows, std::string& message, int& error);
