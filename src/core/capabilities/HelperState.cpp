/*
 * Picks the sentence a screen shows for the helper's state: a stored message where the kind
 * carries one, fixed text otherwise.
 */
#include "core/capabilities/HelperState.h"

namespace varnelle {

std::string HelperState::explanation() const
{
    switch (kind) {
    case Kind::ready:
        if (!message.empty())
            return message;
        return "Installed. Varnelle can now free inactive memory, which the system keeps out of "
               "reach otherwise.";
    case Kind::awaitingApproval:
        return "Waiting for your approval in the password prompt. "
               "Until you allow it, nothing changes.";
    case Kind::notInstalled:
        return "Lets Varnelle free inactive memory, which only the system itself may do. "
               "It does three things and nothing else, and you can remove it at any "
               "time.";
    case Kind::unsupported:
        // Empty, so there is no sentence to show for this kind.
        return {};
    case Kind::failed:
        return message;
    }
    // Reached only when kind holds a value outside the enum, as every named kind returns above.
    return {};
}

} // namespace varnelle
