#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::platform {

// Reads a small file whole. Files under /proc and /sys report a size of 0, so the reader
// loops until end of file instead of trusting the size. Anything above `limit` bytes is cut.
std::optional<std::string> readTextFile(const std::filesystem::path& path,
                                        std::size_t limit = 1 << 20);

// The same, relative to an open directory (cheaper for walks over many /proc entries).
std::optional<std::string> readTextFileAt(int directoryFd, const char* relative,
                                          std::size_t limit = 1 << 20);

// Small parsing helpers shared by the /proc and /sys readers.
std::vector<std::string_view> splitWhitespace(std::string_view text);
// The word at `index` (from 0) of what splitWhitespace would give, without building the list;
// empty when there are not that many.
std::string_view nthWord(std::string_view text, std::size_t index);
std::optional<std::int64_t> parseInt64(std::string_view text);
std::optional<std::uint64_t> parseUInt64(std::string_view text);
std::optional<double> parseDouble(std::string_view text);
std::string_view trimmed(std::string_view text);

// Whether anything is at `path` (a symbolic link counts by its target), as the /sys readers
// ask of an entry's optional parts.
bool pathExists(const std::filesystem::path& path);

} // namespace varnelle::platform
