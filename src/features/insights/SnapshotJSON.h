#pragma once

#include "core/insights/DeviceHealthSnapshot.h"

#include <string>

namespace varnelle {

// The snapshot's raw fields as the assistant page's technical layer shows them: one JSON
// object, keys sorted, two spaces per level, `"key" : value`, absent values as null, slashes
// escaped. Never fails: text it cannot write gives `fallbackText`.
namespace SnapshotJSON {

inline constexpr std::string_view fallbackText =
    "Could not render the grounding snapshot as JSON on this device.";

std::string render(const DeviceHealthSnapshot& snapshot);

} // namespace SnapshotJSON
} // namespace varnelle
