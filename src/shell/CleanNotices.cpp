/*
 * Turns the engine's answer to a clean into a record of what went, and uses that record to prune
 * other lists of results. from() or emptiedTrash() builds the record, announce() sends it out, and
 * a receiver can ask touches() before paying for the copy applied() makes. Both rest on covers().
 */
#include "shell/CleanNotices.h"

#include "core/capabilities/EngineCapabilities.h"
#include "core/capabilities/LastCopyChecking.h"
#include "shell/TrashCategory.h"

#include <algorithm>

namespace varnelle {

CleanedItems CleanedItems::from(const std::vector<ScanItem>& asked, const CleanupResult& result)
{
    CleanedItems what;
    what.ids = result.completedItemIDs();
    // Paths come from the asked items, and those the engine did not complete are left out, so they
    // stay listed.
    for (const auto& item : asked)
        if (what.ids.contains(item.id) && !item.path.empty())
            what.paths.insert(item.path);
    // Whatever moved went into the Trash; whatever was deleted for good came out of it.
    what.trashChanged = !what.ids.empty();
    return what;
}

CleanedItems CleanedItems::emptiedTrash()
{
    // No ids or paths are known here, so covers() matches nothing; trashChanged keeps the record
    // from counting as empty, which announce() would drop.
    CleanedItems what;
    what.trashChanged = true;
    what.trashEmptied = true;
    return what;
}

bool CleanedItems::covers(const ScanItem& item) const
{
    if (ids.contains(item.id))
        return true;
    if (item.path.empty())
        return false;
    if (paths.contains(item.path))
        return true;
    // Inside a cleaned folder: walk up the item's own path.
    for (auto slash = item.path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = item.path.rfind('/', slash - 1))
        if (paths.contains(item.path.substr(0, slash)))
            return true;
    return false;
}

std::vector<ScanCategory> CleanedItems::applied(const std::vector<ScanCategory>& categories) const
{
    std::vector<ScanCategory> out = categories;
    for (auto& category : out) {
        if (trashEmptied && category.id == TrashCategory::id) {
            category.items.clear();
            continue;
        }
        std::erase_if(category.items, [this](const ScanItem& item) { return covers(item); });
    }
    return out;
}

bool CleanedItems::touches(const std::vector<ScanCategory>& categories) const
{
    return std::any_of(categories.begin(), categories.end(), [this](const ScanCategory& c) {
        // Must mirror applied(): clearing a Trash category that holds no items changes nothing.
        if (trashEmptied && c.id == TrashCategory::id && !c.items.empty())
            return true;
        return std::any_of(c.items.begin(), c.items.end(),
                           [this](const ScanItem& item) { return covers(item); });
    });
}

void CleanNotices::announce(const CleanedItems& what, const QObject* origin)
{
    if (!what.isEmpty())
        emit cleaned(what, origin);
}

std::function<std::vector<std::size_t>(const std::vector<ScanItem>&)>
lastCopyRule(const std::shared_ptr<MaintenanceEngine>& engine)
{
    auto checking = capability<LastCopyChecking>(engine);
    // The caller gets an empty function, which must be tested before it is called.
    if (!checking)
        return {};
    return [checking](const std::vector<ScanItem>& items) { return checking->lastCopiesIn(items); };
}

} // namespace varnelle
