/*
 * Compares two application paths after bringing both to one standard text form.
 */
#include "core/scan/RunningAppMatch.h"

#include <filesystem>

namespace varnelle::RunningAppMatch {

namespace {

std::string standardised(std::string_view path)
{
    std::string text(path);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    std::error_code ec;
    // Links are resolved in the part of the path that exists; on an error the path is only
    // normalised as text, so links stay as they are.
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(text), ec);
    if (ec)
        resolved = std::filesystem::path(text).lexically_normal();
    std::string out = resolved.string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

bool isSameBundle(const std::optional<std::string>& runningLocation, std::string_view listedPath)
{
    // Without this test two empty values would compare equal and count as a match.
    if (!runningLocation || runningLocation->empty() || listedPath.empty())
        return false;
    return standardised(*runningLocation) == standardised(listedPath);
}

} // namespace varnelle::RunningAppMatch
