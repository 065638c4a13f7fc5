/*
 * Searches the severities table instead of casting, so a number without a row gives nullopt.
 */
#include "core/insights/Recommendation.h"

namespace varnelle {

std::optional<Recommendation::Severity> severityFromRaw(int raw)
{
    for (const auto& info : Recommendation::severities)
        if (info.rawValue == raw)
            return info.value;
    return std::nullopt;
}

} // namespace varnelle
