#pragma once

#include "platform/XdgPaths.h"

#include <filesystem>

namespace varnelle {

// Where whoever assembles the connector keeps its files: "connections.json" and the
// "<provider>.checkpoint.json" files, in one private folder under the application's data
// folder ($XDG_DATA_HOME/varnelle/cloud). Tokens never go here: they live in the Secret
// Service only.
inline std::filesystem::path cloudConnectorDirectory(const platform::XdgPaths& paths)
{
    return paths.ownDataHome() / "varnelle" / "cloud";
}

} // namespace varnelle
