/*
 * Brings the Trash category of an earlier scan result up to date. measure() reads the Trash on a
 * worker, sinceScan() cuts that reading down to the items whose keys listed() took from the
 * earlier result, and replaced() puts the category back in. listed() has to read the result as
 * scanned, before replaced() overwrites its items.
 */
#include "shell/TrashCategory.h"

#include "core/base/WorkerPool.h"
#include "core/capabilities/EngineCapabilities.h"
#include "core/capabilities/TrashMeasuring.h"
#include "shell/WorkOutcome.h"

#include <QCoroFuture> // a free function: its frame holds only its own copies
#include <QtConcurrent>

#include <algorithm>

namespace varnelle {

namespace TrashCategory {

std::vector<ScanCategory> replaced(std::vector<ScanCategory> categories, const ScanCategory& fresh)
{
    const auto at = std::find_if(categories.begin(), categories.end(),
                                 [](const ScanCategory& c) { return c.id == id; });
    // An existing category is overwritten even when fresh holds no items, so an emptied Trash
    // shows as empty; only the adding below needs items.
    if (at != categories.end()) {
        *at = fresh;
        return categories;
    }
    if (fresh.items.empty())
        return categories;
    // The scan lists the person's caches and logs before the Trash.
    auto before = categories.begin();
    // The last match wins: with the caches at index 0 and the logs at 2, fresh goes in at 3; with
    // neither it goes to the front.
    for (auto it = categories.begin(); it != categories.end(); ++it)
        if (it->id == "cleanup.userCaches" || it->id == "cleanup.logs")
            before = it + 1;
    categories.insert(before, fresh);
    return categories;
}

namespace {

std::string key(const ScanItem& item)
{
    return item.path.empty() ? std::string(item.id.view()) : item.path.str();
}

} // namespace

Listed listed(const std::vector<ScanCategory>& categories)
{
    Listed out;
    for (const auto& category : categories) {
        if (category.id != id)
            continue;
        out.emplace();
        for (const auto& item : category.items)
            out->insert(key(item));
    }
    return out;
}

ScanCategory sinceScan(ScanCategory fresh, const Listed& listed)
{
    std::erase_if(fresh.items, [&listed](const ScanItem& item) {
        // With a and b listed, a fresh b and c leave only b; with no list at all, nothing stays.
        return !listed || !listed->contains(key(item));
    });
    return fresh;
}

QCoro::Task<std::optional<ScanCategory>> measure(std::shared_ptr<MaintenanceEngine> engine)
{
    auto measuring = capability<TrashMeasuring>(engine);
    if (!measuring)
        co_return std::nullopt;
    // Captures a copy of measuring, because the coroutine's frame may be destroyed while the
    // worker still runs.
    auto future = QtConcurrent::run(&workerPool(), [measuring] {
        return captureWork<ScanCategory>([&] { return measuring->measureTrash({}); });
    });
    const auto outcome = co_await future;
    co_return outcome.value;
}

} // namespace TrashCategory

} // namespace varnelle
