/*
 * Finds a concern by its raw name and builds the key that identifies a warning.
 */
#include "core/vitals/MemoryWarning.h"

namespace varnelle {

std::optional<MemoryConcern> memoryConcernFromRaw(std::string_view raw)
{
    for (std::size_t i = 0; i < kMemoryConcernRawValues.size(); ++i)
        if (kMemoryConcernRawValues[i] == raw)
            return static_cast<MemoryConcern>(i);
    return std::nullopt;
}

std::string MemoryWarning::key() const
{
    // Pressure level and wording stay out, so warnings differing only there share a key.
    return std::string(rawValue(concern)) + "|" + appName.value_or("-");
}

} // namespace varnelle
