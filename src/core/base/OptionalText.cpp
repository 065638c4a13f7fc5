/*
 * Prints an absent text bare and a present one quoted, so the two never look alike.
 */
#include "core/base/OptionalText.h"

#include <iomanip>
#include <ostream>

namespace varnelle {

std::ostream& operator<<(std::ostream& out, const OptionalText& text)
{
    if (!text)
        return out << "nullopt";
    return out << std::quoted(*text);
}

} // namespace varnelle
