#pragma once

#include <filesystem>
#include <string_view>

namespace varnelle::platform {

// Whether a write waits for the disk: a file rewritten often whose loss to a power cut costs
// little need not; a record written rarely should.
enum class FlushToDisk { no, yes };

// Writes the bytes to a temporary file beside `file` (mode 0600) and renames it over `file`,
// so a reader sees the old content or the new, never a part. Throws std::system_error.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         FlushToDisk flush);
// Creates the folder and its missing parents, each new one with mode 0700. Throws
// std::system_error.
void makePrivateDirectories(const std::filesystem::path& directory);

} // namespace varnelle::platform
