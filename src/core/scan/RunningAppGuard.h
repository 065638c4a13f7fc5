#pragma once

#include "core/scan/ScanItem.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::RunningAppGuard {

struct Partition {
    std::vector<ScanItem> allowed;
    std::vector<std::string> blockedMessages;

    bool operator==(const Partition&) const = default;
};

// Holds back every application item whose application is running; everything else goes
// through in order. The test is asked only about application items.
Partition partition(const std::vector<ScanItem>& items,
                    const std::function<bool(const ScanItem&)>& isRunning);

// "<name> is open. Quit it first, then uninstall."
std::string message(std::string_view appName);

// Whether a clean's error line is a hold-back message.
bool isOpenMessage(std::string_view text);

} // namespace varnelle::RunningAppGuard
