#pragma once

#include <filesystem>

namespace varnelle::AppImageFile {

// Whether the regular file carries the AppImage magic (bytes 8-10: 'A', 'I', then 1 or 2).
// The file name alone is never trusted.
bool hasMagic(const std::filesystem::path& file);

// Whether the image embeds update information: an ELF section ".upd_info" that holds
// something other than zero bytes.
bool hasUpdateInformation(const std::filesystem::path& file);

} // namespace varnelle::AppImageFile
