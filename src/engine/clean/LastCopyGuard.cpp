#include "engine/clean/LastCopyGuard.h"

#include "core/text/LastCopyKept.h"
#include "engine/walk/PathOverlap.h"

#include <algorithm>
#include <optional>
#include <set>

namespace varnelle {

namespace {

// The first selected item, not held back, whose path is `path` or a folder around it,
// preferring an item of the file itself.
std::optional<std::size_t> takerOf(const std::vector<ScanItem>& items, const std::string& path,
                                   const std::set<std::size_t>& held, bool exactOnly)
{
    std::optional<std::size_t> around;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (held.contains(i))
            continue;
        if (items[i].path == path)
            return i;
        if (!exactOnly && !around && PathOverlap::isAtOrUnder(path, items[i].path))
            around = i;
    }
    return around;
}

} // namespace

std::vector<std::size_t>
LastCopyGuard::heldBack(const std::vector<ScanItem>& items,
                        const std::vector<std::vector<std::string>>& sets,
                        const std::function<bool(const std::string&)>& exists)
{
    std::set<std::size_t> held;
    for (const auto& set : sets) {
        bool anyLeft = false;
        bool allTaken = true;
        for (const auto& copy : set) {
            if (exists && !exists(copy))
                continue;
            anyLeft = true;
            if (!takerOf(items, copy, held, false)) {
                allTaken = false;
                break;
            }
        }
        if (!anyLeft || !allTaken)
            continue;
        std::optional<std::size_t> keep;
        if (exists && exists(set.front()))
            keep = takerOf(items, set.front(), held, true);
        // Else another copy's own item, the last in walk order: a folder stays whole when it can.
        for (std::size_t k = set.size(); !keep && k > 1; --k)
            if (!exists || exists(set[k - 1]))
                keep = takerOf(items, set[k - 1], held, true);
        for (std::size_t k = 0; !keep && k < set.size(); ++k)
            if (!exists || exists(set[k]))
                keep = takerOf(items, set[k], held, false);
        if (keep)
            held.insert(*keep);
    }
    return {held.begin(), held.end()};
}

std::string LastCopyGuard::message(std::string_view name)
{
    return lastCopyKeptSentence(name);
}

} // namespace varnelle
