#pragma once
// Files the page offers for download (a log export): the page hands over the
// name and the text, and the file lands in the desktop's download folder, as
// the client update's package does, never silently in the home folder.

#include <string>

#include "base/result.h"

namespace qm::commands::system {

// Saves `text` as `file_name` in the download folder (made when missing),
// beside any file already there rather than over it, and answers the path
// written. A name that is not a plain file name (empty, ".", "..", with a
// "/" or a NUL) is refused.
Result<std::string> save_page_download(const std::string& file_name, const std::string& text);

}  // namespace qm::commands::system
