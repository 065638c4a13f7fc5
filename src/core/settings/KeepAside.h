#pragma once

#include <optional>
#include <string>

namespace varnelle {

class UserDefaults;

// Copies the value stored under `key`, whatever its type, to the first free key of
// "<key>.unreadable", "<key>.unreadable-2", … so that a stored value this version cannot read
// survives the save that replaces it. Returns the key it went to; none when it could not be
// copied (nothing is stored under `key` counts as kept: there is nothing to lose).
std::optional<std::string> keepStoredValueAside(UserDefaults& defaults, const std::string& key);

} // namespace varnelle
