#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varnelle::DropboxInfo {

// The Dropbox folders named in the content of Dropbox's info.json (a file its client writes):
// the "path" texts of the top-level object's object values that are not blank (spaces and
// tabs trimmed for the test only), each once, sorted. Nothing for content that is not a JSON
// object.
std::vector<std::string> folders(const std::optional<std::string>& infoJSON);

} // namespace varnelle::DropboxInfo
