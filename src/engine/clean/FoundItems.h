#pragma once

#include "core/base/Section.h"
#include "core/scan/ItemKind.h"
#include "engine/services/LinuxRunningApps.h"
#include "platform/FileIdentity.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// A file of the person's that goes to the Trash with an item: an app's own launcher.
struct LauncherFile {
    std::string path;
    platform::FileIdentity identity;
    std::string folder; // the real path of the folder it lay in when it was found

    bool operator==(const LauncherFile&) const = default;
};

// What the engine knows about one item it reported: enough to check, just before a clean
// touches it, that the path still names the very thing that was scanned.
struct FoundRecord {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string root; // the real path of the folder the item lay in when it was found
    ItemKind kind = ItemKind::other;
    std::optional<InstalledAppIdentity> app; // for application items
    bool isTrashEntry = false;               // already in the Trash: deleted, never moved again
    // The birth (or status change) time: a file made later under a reused inode number is
    // another file. 0 when unknown.
    std::int64_t identityStamp = 0;
    // The inode's generation number, read where the stamp has whole seconds only and so
    // cannot tell such a file apart (platform::FileIdentity).
    std::optional<std::uint64_t> generation;
    // The identity of the folder `root` names, as the scan saw it: a folder of the same name
    // put in its place since is another folder, and the item may live on under the old one's
    // new name. 0 when unknown.
    std::uint64_t rootDevice = 0;
    std::uint64_t rootInode = 0;
    // Files that go to the Trash once the item has gone there.
    std::vector<LauncherFile> launchers;

    bool operator==(const FoundRecord&) const = default;
};

// The items of the engine's current results, by id, per section. A new scan of a section
// replaces that section's items. Safe from any thread.
class FoundItems {
public:
    void beginSection(Section section);
    void remember(Section section, const std::string& id, FoundRecord record);
    std::optional<FoundRecord> find(const std::string& id) const;
    // Drops the items a clean removed.
    void forget(const std::string& id);
    // Drops the section's items that lay in the Trash, before the Trash is measured again.
    void forgetTrashEntries(Section section);

    // A set of files with identical contents that the scan of `section` found: the paths of
    // every copy, the one that is kept first. A new scan of the section forgets its sets.
    void rememberIdenticalFiles(Section section, std::vector<std::string> paths);
    std::vector<std::vector<std::string>> identicalFileSets() const;

private:
    mutable std::mutex m_lock;
    std::map<Section, std::map<std::string, FoundRecord>> m_items;
    std::map<Section, std::vector<std::vector<std::string>>> m_identical;
};

} // namespace varnelle
