#pragma once

#include <filesystem>

namespace varnelle {

// Where the kernel lists the machine's power supplies, one folder each.
inline constexpr const char* kPowerSupplyFolder = "/sys/class/power_supply";

// Whether the machine runs on a battery: one of the supplies in `folder` says its type is
// "Battery" and is not a device's own (a wireless mouse's battery has the scope "Device"). A
// folder that cannot be read counts as no battery.
bool hasBattery(const std::filesystem::path& folder = kPowerSupplyFolder);

} // namespace varnelle
