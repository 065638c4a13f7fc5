/*
 * Splits items into those that may proceed and messages for open applications, and recognises such
 * messages by their text.
 */
#include "core/scan/RunningAppGuard.h"

namespace varnelle::RunningAppGuard {

Partition partition(const std::vector<ScanItem>& items,
                    const std::function<bool(const ScanItem&)>& isRunning)
{
    Partition out;
    for (const auto& item : items) {
        // An empty isRunning holds nothing back; calling it untested would throw.
        if (item.kind == ItemKind::application && isRunning && isRunning(item)) {
            out.blockedMessages.push_back(message(item.displayName));
            continue;
        }
        out.allowed.push_back(item);
    }
    return out;
}

std::string message(std::string_view appName)
{
    std::string out(appName);
    out += " is open. Quit it first, then uninstall.";
    return out;
}

bool isOpenMessage(std::string_view text)
{
    // This fragment must stay part of the wording in message(), or hold-back lines are no longer
    // recognised.
    return text.find(" is open. Quit it first") != std::string_view::npos;
}

} // namespace varnelle::RunningAppGuard
