#pragma once

#include "core/scan/CleanupResult.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanItem.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace varnelle {

class MaintenanceEngine;

// What one clean, resolve or Empty Trash changed on disk, for every result that lists it.
struct CleanedItems {
    // The items the engine removed, moved or unregistered, by id and by path: the sections
    // list one file under ids of their own (a login item is also a startup item).
    std::unordered_set<std::string> ids;
    std::unordered_set<std::string> paths;
    // Something went into the Trash or was deleted from it: its figures are stale.
    bool trashChanged = false;
    // The Trash was emptied: what a result listed in it is gone.
    bool trashEmptied = false;

    // From the items handed to a clean and the engine's answer.
    static CleanedItems from(const std::vector<ScanItem>& asked, const CleanupResult& result);
    static CleanedItems emptiedTrash();

    bool isEmpty() const { return ids.empty() && paths.empty() && !trashChanged; }
    // Whether the item is one of the cleaned ones or lay inside a cleaned folder.
    bool covers(const ScanItem& item) const;
    // The categories with every cleaned item taken out (and the Trash's items too when it
    // was emptied); order and every other field unchanged, emptied categories kept.
    std::vector<ScanCategory> applied(const std::vector<ScanCategory>& categories) const;
    // Whether applied() would change anything in `categories`.
    bool touches(const std::vector<ScanCategory>& categories) const;
};

// The application's one place where cleans, resolves and Empty Trash are told, so the
// results every window and page holds follow them. Made once with the process's services and
// reached through AppEnvironment. Main thread only.
class CleanNotices : public QObject {
    Q_OBJECT
public:
    // `origin`: the object whose own results already hold the change (a page's clean flow,
    // whose page applies its outcome itself), or none; followers that see their own skip it.
    void announce(const CleanedItems& what, const QObject* origin = nullptr);

signals:
    void cleaned(const varnelle::CleanedItems& what, const QObject* origin);
};

// Which items of a selection a clean by `engine` would keep as a file's last copy (indices,
// ascending), for a review to say before the person confirms; empty where the engine cannot
// tell ahead.
std::function<std::vector<std::size_t>(const std::vector<ScanItem>&)>
lastCopyRule(const std::shared_ptr<MaintenanceEngine>& engine);

} // namespace varnelle
