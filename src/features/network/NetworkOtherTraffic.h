#pragma once

#include "core/network/NetworkSnapshot.h"

#include <optional>
#include <string>

namespace varnelle {

// The interface traffic no app accounts for, when there is any.
std::optional<NetworkThroughput> otherTraffic(const NetworkSnapshot& snapshot);
// The Live tab's key of the "Other traffic" line; no app id starts with a control character.
inline const std::string otherTrafficKey = "\x01other";

} // namespace varnelle
