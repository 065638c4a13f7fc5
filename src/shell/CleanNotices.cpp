#include "shell/CleanNotices.h"

#include "core/capabilities/EngineCapabilities.h"
#include "core/capabilities/LastCopyChecking.h"
#include "core/capabilities/TrashMeasuring.h"
#include "shell/WorkOutcome.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>

namespace varnelle {

CleanedItems CleanedItems::from(const std::vector<ScanItem>& asked, const CleanupResult& result)
{
    CleanedItems what;
    what.ids = result.completedItemIDs();
    for (const auto& item : asked)
        if (what.ids.contains(item.id) && !item.path.empty())
            what.paths.insert(item.path);
    // Whatever moved went into the Trash; whatever was deleted for good came out of it.
    what.trashChanged = !what.ids.empty();
    return what;
}

CleanedItems CleanedItems::emptiedTrash()
{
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
        if (trashEmptied && c.id == TrashCategory::id && !c.items.empty())
            return true;
        return std::any_of(c.items.begin(), c.items.end(),
                           [this](const ScanItem& item) { return covers(item); });
    });
}

CleanNotices& CleanNotices::shared()
{
    static CleanNotices* notices = new CleanNotices;
    return *notices;
}

void CleanNotices::announce(const CleanedItems& what)
{
    if (!what.isEmpty())
        emit cleaned(what);
}

namespace TrashCategory {

std::vector<ScanCategory> replaced(std::vector<ScanCategory> categories, const ScanCategory& fresh)
{
    const auto at = std::find_if(categories.begin(), categories.end(),
                                 [](const ScanCategory& c) { return c.id == id; });
    if (at != categories.end()) {
        *at = fresh;
        return categories;
    }
    if (fresh.items.empty())
        return categories;
    // The scan lists the person's caches and logs before the Trash.
    auto before = categories.begin();
    for (auto it = categories.begin(); it != categories.end(); ++it)
        if (it->id == "cleanup.userCaches" || it->id == "cleanup.logs")
            before = it + 1;
    categories.insert(before, fresh);
    return categories;
}

QCoro::Task<std::optional<ScanCategory>> measure(std::shared_ptr<MaintenanceEngine> engine)
{
    auto measuring = capability<TrashMeasuring>(engine);
    if (!measuring)
        co_return std::nullopt;
    auto future = QtConcurrent::run([measuring] {
        return captureWork<ScanCategory>([&] { return measuring->measureTrash({}); });
    });
    const auto outcome = co_await future;
    co_return outcome.value;
}

} // namespace TrashCategory

std::function<std::vector<std::size_t>(const std::vector<ScanItem>&)>
lastCopyRule(const std::shared_ptr<MaintenanceEngine>& engine)
{
    auto checking = capability<LastCopyChecking>(engine);
    if (!checking)
        return {};
    return [checking](const std::vector<ScanItem>& items) { return checking->lastCopiesIn(items); };
}

} // namespace varnelle
