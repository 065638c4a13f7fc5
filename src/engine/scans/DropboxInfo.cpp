/*
 * Parses the JSON text leniently and collects the usable folder paths, skipping entries of another
 * shape instead of failing as a whole.
 */
#include "engine/scans/DropboxInfo.h"

#include "core/text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnelle::DropboxInfo {

std::vector<std::string> folders(const std::optional<std::string>& infoJSON)
{
    std::vector<std::string> folders;
    if (!infoJSON)
        return folders;
    // With exceptions turned off, malformed text yields a discarded value, which the next check
    // turns into an empty result.
    const auto json = nlohmann::json::parse(*infoJSON, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return folders;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_object())
            continue;
        auto path = value.find("path");
        if (path == value.end() || !path->is_string())
            continue;
        const auto text = path->get<std::string>();
        if (UnicodeText::trimmedSpacesAndTabs(text).empty())
            continue;
        if (std::find(folders.begin(), folders.end(), text) == folders.end())
            folders.push_back(text);
    }
    // Items arrive in the order of their keys, so sorting makes the result depend on the paths
    // alone.
    std::sort(folders.begin(), folders.end());
    return folders;
}

} // namespace varnelle::DropboxInfo
