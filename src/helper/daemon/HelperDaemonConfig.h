#pragma once

#include "helper/PrivilegedCleanupCategory.h"

#include <sys/types.h>

#include <array>
#include <string>

namespace varnelle {

// What the daemon works on and whom it serves. The installed daemon uses installed() and
// nothing else; only the test daemon builds another one.
struct HelperDaemonConfig {
    // Indexed in the order of kPrivilegedCleanupCategories.
    std::array<std::string, 3> categoryFolders;
    std::string dropCachesPath;
    std::string clientExecutable;
    uid_t clientOwner = 0;

    const std::string& folder(PrivilegedCleanupCategory category) const
    {
        return categoryFolders[static_cast<std::size_t>(category)];
    }

    static HelperDaemonConfig installed();
};

} // namespace varnelle
