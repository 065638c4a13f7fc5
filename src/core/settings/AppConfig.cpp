/*
 * Converts edition names and detects the running edition from its surroundings, keeping no state.
 */
#include "core/settings/AppConfig.h"

#include <cstdlib>
#include <unistd.h>

namespace varnelle::AppConfig {

std::optional<Edition> editionFromRaw(std::string_view raw)
{
    // The match is exact, so "Classic" or an empty text gives nullopt.
    if (raw == "classic")
        return Edition::classic;
    if (raw == "advanced")
        return Edition::advanced;
    return std::nullopt;
}

Edition edition()
{
    if (std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr)
        return Edition::classic;
    // Either sign of Flatpak is enough.
    if (std::getenv("FLATPAK_ID") != nullptr || ::access("/.flatpak-info", F_OK) == 0)
        return Edition::classic;
    return Edition::advanced;
}

} // namespace varnelle::AppConfig
