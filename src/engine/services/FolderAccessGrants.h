#pragma once

#include "core/access/AccessGrant.h"
#include "core/access/FolderChooser.h"
#include "core/settings/UserDefaults.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// The folders and volumes the person handed the sandboxed edition. A grant is the chosen
// folder's path with the device and inode it had, kept in the settings under
// "varnelle.accessBookmark.<scope>" and "varnelle.accessBookmark.volume.<id>". A grant whose
// folder is gone or is another folder now (another device or inode) is stale: it is removed
// on the first read that meets it and counts as not given.
class FolderAccessGrants {
public:
    struct Environment {
        std::shared_ptr<UserDefaults> defaults;
        std::filesystem::path home;
        // Absent: requests are refused.
        std::shared_ptr<FolderChooser> chooser;
        // Whether the process runs sandboxed; by default the edition decides.
        std::function<bool()> isSandboxed;
        // The sandbox's description, consulted for host file-system access.
        std::filesystem::path flatpakInfo = "/.flatpak-info";
    };

    struct StoredGrant {
        std::string path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const StoredGrant&) const = default;
    };

    explicit FolderAccessGrants(Environment environment);
    // Not copied: a chooser's answer belongs to the grants that asked.
    FolderAccessGrants(const FolderAccessGrants&) = delete;
    FolderAccessGrants& operator=(const FolderAccessGrants&) = delete;

    static std::string key(AccessGrant::Scope scope);
    static std::string volumeKey(const std::string& volumeID);

    std::filesystem::path targetFor(AccessGrant::Scope scope) const;

    // Outside the sandbox the process reads everything the person can; inside it only with
    // the sandbox's host file-system permission.
    bool hasFullDiskAccess() const;
    bool isGranted(AccessGrant::Scope scope);
    // Whether `path` is a granted folder or lies inside one (whole path components).
    bool isCovered(const std::filesystem::path& path);
    // The granted folders that still resolve, for an operation to work in.
    std::vector<std::filesystem::path> beginAccess();

    // Whether the request was granted; runs once, on the main thread.
    using Granted = std::function<void(bool)>;

    // Main thread. The home and applications grants accept the target folder or one that
    // encloses it, and remember the target alone; full disk access cannot be requested and
    // answers the probe. The chooser belongs to `asker`, the page that asks. Returns at once;
    // `done` runs when the person answered, or before this returns when nothing is asked.
    // Once these grants are gone, an answer that comes stores nothing and `done` never runs.
    void request(AccessGrant::Scope scope, QObject* asker, Granted done);

    std::optional<std::filesystem::path> grantedVolumePath(const std::string& volumeID);
    // Main thread, answered as `request`. Accepts only a folder on the volume itself (the
    // device of its mount point); anything else is refused and nothing is stored.
    void requestVolumeAccess(const std::string& volumeID, const std::filesystem::path& mountPath,
                             const std::string& volumeName, QObject* asker, Granted done);

    // The two sandboxed-edition grants, home then applications.
    std::vector<AccessGrant> grants();
    // The one grant outside the sandbox.
    AccessGrant fullDiskAccessGrant() const;

private:
    std::optional<std::filesystem::path> resolve(const std::string& key);
    bool store(const std::string& key, const std::filesystem::path& folder);

    Environment m_env;
    // Held by the chooser's answers, so one that comes after these grants went touches nothing.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace varnelle
