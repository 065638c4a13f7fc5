#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Cuts one input into several files' worth of text at lines that read "----", so a single
// corpus entry can stand for a folder of related files (and stays readable in an editor).
inline std::vector<std::string_view> splitSections(std::string_view text, std::size_t count)
{
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const auto mark = text.find("\n----\n");
        if (mark == std::string_view::npos)
            break;
        parts.push_back(text.substr(0, mark + 1));
        text.remove_prefix(mark + 6);
    }
    parts.push_back(text);
    parts.resize(count);
    return parts;
}

// A private scratch folder under the temporary directory, made once per process and removed
// at exit: whatever a harness writes lands there, never in the home folder or under /.
const std::filesystem::path& scratchDirectory();

// Replaces `path` (inside the scratch folder) with exactly `text`.
void writeFile(const std::filesystem::path& path, std::string_view text);

} // namespace varnelle::fuzz
