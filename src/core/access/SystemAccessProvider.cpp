/*
 * Filters a fresh accessGrants() list down to the entries not granted, keeping their order.
 */
#include "core/access/SystemAccessProvider.h"

namespace varnelle {

std::vector<AccessGrant> SystemAccessProvider::missingAccessGrants()
{
    std::vector<AccessGrant> out;
    for (auto& grant : accessGrants())
        if (!grant.isGranted)
            out.push_back(std::move(grant));
    return out;
}

} // namespace varnelle
