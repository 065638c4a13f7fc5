/*
 * Fills the installed daemon's settings from the shared category table and helper constants.
 */
#include "helper/daemon/HelperDaemonConfig.h"

#include "helper/HelperConstants.h"

namespace varnelle {

HelperDaemonConfig HelperDaemonConfig::installed()
{
    HelperDaemonConfig config;
    // The enum value is the index folder() reads back: systemLogs, value 1, puts /var/log in slot
    // 1.
    for (const auto& entry : kPrivilegedCleanupCategories)
        config.categoryFolders[static_cast<std::size_t>(entry.value)] =
            std::string(entry.directory);
    config.dropCachesPath = "/proc/sys/vm/drop_caches";
    config.clientExecutable = std::string(HelperConstants::clientExecutable);
    config.clientOwner = 0;
    return config;
}

} // namespace varnelle
