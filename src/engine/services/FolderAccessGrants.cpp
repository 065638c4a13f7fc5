/*
 * Remembers which folders the person has allowed the sandboxed edition to use, and checks on each
 * read that they are still the same folders. request() and requestVolumeAccess() put the question
 * to the chooser, and an accepted answer goes through store(), which saves path, device and inode
 * in the settings. Folder queries pass through resolve(), which compares the saved identity with
 * the disk and deletes an entry that no longer matches, so merely asking can change the settings.
 * Full disk access is never stored; it is worked out from the sandbox state at each call.
 */
#include "engine/services/FolderAccessGrants.h"

#include "core/settings/AppConfig.h"
#include "engine/walk/PathOverlap.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>

namespace varnelle {

namespace {

namespace fs = std::filesystem;

// Part of the keys in the person's settings: with another prefix, grants stored earlier would no
// longer be found.
constexpr std::string_view kPrefix = "varnelle.accessBookmark.";

// An absolute, lexically normal path without a trailing "/" (except the root itself).
std::string normalized(const fs::path& path)
{
    // lexically_normal keeps a trailing slash, so "/home/a/../b/" becomes "/home/b/" and the loop
    // makes it "/home/b". The size test saves the root from becoming empty. Links are not
    // followed.
    auto text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// stat follows links, so device and inode describe the folder a link leads to, while the path
// keeps the link's own name. Anything that can't be read or is not a directory has no identity.
std::optional<FolderAccessGrants::StoredGrant> identityOf(const fs::path& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderAccessGrants::StoredGrant{normalized(folder),
                                           static_cast<std::uint64_t>(info.st_dev),
                                           static_cast<std::uint64_t>(info.st_ino)};
}

// Entries are compared whole: "filesystems=xdg-music;host:ro;" is a yes, "filesystems=home;" is
// not. Read-only access is enough. A file that can't be opened yields no lines and so counts as
// not granted.
bool hostFileSystemGranted(const fs::path& flatpakInfo)
{
    std::ifstream in(flatpakInfo);
    std::string line;
    bool inContext = false;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            // Each group header switches this on or off, so the same key in another group is
            // ignored.
            inContext = line == "[Context]";
            continue;
        }
        if (!inContext || !line.starts_with("filesystems="))
            continue;
        std::istringstream entries(line.substr(12));
        std::string entry;
        while (std::getline(entries, entry, ';'))
            if (entry == "host" || entry == "host:rw" || entry == "host:ro")
                return true;
    }
    return false;
}

} // namespace

FolderAccessGrants::FolderAccessGrants(Environment environment) : m_env(std::move(environment))
{
    // hasFullDiskAccess() calls this without a test, and calling an empty std::function throws.
    if (!m_env.isSandboxed)
        m_env.isSandboxed = [] { return AppConfig::edition() == AppConfig::Edition::classic; };
}

std::string FolderAccessGrants::key(AccessGrant::Scope scope)
{
    return std::string(kPrefix) + std::string(rawValue(scope));
}

// The extra "volume." part keeps volume IDs apart from the scope names under the same prefix.
std::string FolderAccessGrants::volumeKey(const std::string& volumeID)
{
    return std::string(kPrefix) + "volume." + volumeID;
}

fs::path FolderAccessGrants::targetFor(AccessGrant::Scope scope) const
{
    switch (scope) {
    case AccessGrant::Scope::home:
        return m_env.home;
    case AccessGrant::Scope::applications:
        return m_env.home / "Applications";
    case AccessGrant::Scope::fullDiskAccess:
        break;
    }
    return "/";
}

bool FolderAccessGrants::hasFullDiskAccess() const
{
    if (!m_env.isSandboxed())
        return true;
    return hostFileSystemGranted(m_env.flatpakInfo);
}

// Each lookup goes back to the disk. If a folder was stored with inode 131 and then deleted and
// made again with inode 977, the path still exists but the inodes differ, so the entry is removed
// and the person has to be asked again. Missing or non-numeric fields clear the ok flags and end
// the same way.
std::optional<fs::path> FolderAccessGrants::resolve(const std::string& key)
{
    const auto stored = m_env.defaults->dictionary(key);
    if (!stored) {
        if (m_env.defaults->contains(key))
            m_env.defaults->remove(key); // not a grant: forgotten like a stale one
        return std::nullopt;
    }
    const auto path = stored->value(QStringLiteral("path")).toString().toStdString();
    bool deviceOk = false;
    bool inodeOk = false;
    const auto device = stored->value(QStringLiteral("device")).toULongLong(&deviceOk);
    const auto inode = stored->value(QStringLiteral("inode")).toULongLong(&inodeOk);
    // A relative path would be looked up from the working directory and could match by accident of
    // where the process started.
    const auto now = path.starts_with('/') ? identityOf(path) : std::nullopt;
    if (!deviceOk || !inodeOk || !now || now->device != device || now->inode != inode) {
        m_env.defaults->remove(key);
        return std::nullopt;
    }
    return fs::path(path);
}

// The identity is taken at the moment of storing, and later reads are measured against it. When
// the folder can't be identified, the settings stay as they were and the caller gets false.
bool FolderAccessGrants::store(const std::string& key, const fs::path& folder)
{
    const auto identity = identityOf(folder);
    if (!identity)
        return false;
    QVariantMap value;
    value.insert(QStringLiteral("path"), QString::fromStdString(identity->path));
    value.insert(QStringLiteral("device"), static_cast<qulonglong>(identity->device));
    value.insert(QStringLiteral("inode"), static_cast<qulonglong>(identity->inode));
    m_env.defaults->setDictionary(key, value);
    return true;
}

bool FolderAccessGrants::isGranted(AccessGrant::Scope scope)
{
    if (scope == AccessGrant::Scope::fullDiskAccess)
        return hasFullDiskAccess();
    return resolve(key(scope)).has_value();
}

// Looks at the home and applications grants only; volume grants and full disk access play no part.
// The comparison is by path text after normalizing, so a link inside a granted folder counts as
// inside wherever it leads.
bool FolderAccessGrants::isCovered(const fs::path& path)
{
    const auto target = normalized(path);
    for (auto scope : {AccessGrant::Scope::home, AccessGrant::Scope::applications})
        if (auto granted = resolve(key(scope)))
            if (PathOverlap::isAtOrUnder(target, normalized(*granted)))
                return true;
    return false;
}

// The applications target lies inside the home folder, so with both granted the result holds two
// nested folders, the outer one first. Walking both would meet the inner one twice.
std::vector<fs::path> FolderAccessGrants::beginAccess()
{
    std::vector<fs::path> open;
    for (auto scope : {AccessGrant::Scope::home, AccessGrant::Scope::applications})
        if (auto granted = resolve(key(scope)))
            open.push_back(*granted);
    return open;
}

void FolderAccessGrants::request(AccessGrant::Scope scope, QObject* asker, Granted done)
{
    if (scope == AccessGrant::Scope::fullDiskAccess) {
        done(hasFullDiskAccess());
        return;
    }
    if (!m_env.chooser) {
        done(false);
        return;
    }
    const auto target = targetFor(scope);
    FolderChooserRequest request;
    request.startFolder = target;
    request.title = "Allow Varnelle to check this folder";
    request.prompt = "Allow Access";
    request.asker = asker;
    const std::string device(AppConfig::deviceNoun);
    // The name is taken from the normalized path because filename() is empty for a path that ends
    // in a slash.
    if (scope == AccessGrant::Scope::home)
        request.message = "Click Allow Access to let Varnelle look inside \u201C" +
                          fs::path(normalized(target)).filename().string() +
                          "\u201D. This is where your " + device +
                          " keeps app caches, logs and leftovers \u2014 say yes and Varnelle can "
                          "find them and show you what is safe to clear. You can change your "
                          "mind any time.";
    else
        request.message = "Click Allow Access to let Varnelle see your Applications folder, so "
                          "it can list your apps and move one to the Trash when you ask it to.";
    // The lambda holds only a weak reference, so it doesn't keep the token alive. Once the grants
    // are destroyed the token has expired, and the test on it must come before any use of `this`.
    const std::weak_ptr<const int> alive = m_alive;
    // The tests run left to right and store() comes last, so a refused answer writes nothing. With
    // the target "/home/a/Applications", choosing "/home/a" is accepted and "/home/b" is refused.
    // A failed store() also answers false.
    m_env.chooser->chooseFolder(request, [this, alive, scope, target,
                                          done = std::move(done)](std::optional<fs::path> chosen) {
        if (alive.expired())
            return;
        // The chosen folder must be the target itself or one that encloses it. Only the target
        // is remembered: choosing "/" grants the home folder, not the whole disk.
        done(chosen && chosen->is_absolute() &&
             PathOverlap::isAtOrUnder(normalized(target), normalized(*chosen)) &&
             store(key(scope), normalized(target)));
    });
}

std::optional<fs::path> FolderAccessGrants::grantedVolumePath(const std::string& volumeID)
{
    return resolve(volumeKey(volumeID));
}

// Unlike request(), this remembers the folder that was chosen, not the mount point, so
// grantedVolumePath() may return a folder deep inside the volume.
void FolderAccessGrants::requestVolumeAccess(const std::string& volumeID, const fs::path& mountPath,
                                             const std::string& volumeName, QObject* asker,
                                             Granted done)
{
    if (!m_env.chooser) {
        done(false);
        return;
    }
    FolderChooserRequest request;
    request.startFolder = mountPath;
    request.title = "Allow Varnelle to test \u201C" + volumeName + "\u201D";
    request.prompt = "Allow Access";
    request.asker = asker;
    request.message = "Click Allow Access to let Varnelle write a temporary speed-test file to "
                      "\u201C" +
                      volumeName +
                      "\u201D. Nothing else on this volume is read or listed \u2014 the file is "
                      "deleted the moment the test finishes or is stopped.";
    const std::weak_ptr<const int> alive = m_alive;
    m_env.chooser->chooseFolder(request, [this, alive, volumeID, mountPath,
                                          done = std::move(done)](std::optional<fs::path> chosen) {
        if (alive.expired())
            return;
        if (!chosen || !chosen->is_absolute()) {
            done(false);
            return;
        }
        // Testing another disk than the chosen one would record wrong speeds under its name.
        const auto folder = identityOf(*chosen);
        // Devices are compared, not paths, because a folder below the mount point can itself be
        // the mount of another disk. Both are read when the answer arrives, since the volume may
        // have gone while the chooser was open.
        const auto mount = identityOf(mountPath);
        done(folder && mount && folder->device == mount->device &&
             store(volumeKey(volumeID), folder->path));
    });
}

// isGranted() resolves each scope afresh, so building this list also drops stale entries.
std::vector<AccessGrant> FolderAccessGrants::grants()
{
    const std::string device(AppConfig::deviceNoun);
    return {
        {AccessGrant::Scope::home, isGranted(AccessGrant::Scope::home), "Your Home folder",
         "Your " + device + " keeps app caches, logs and leftover files inside your Home folder.",
         "Lets Cleanup, Pellwick, Duskmap and Cloud Cleanup find everything that is taking up "
         "your space.",
         normalized(targetFor(AccessGrant::Scope::home))},
        {AccessGrant::Scope::applications, isGranted(AccessGrant::Scope::applications),
         "Your Applications folder", "This is where your apps live.",
         "Lets Varnelle list your apps and uninstall the ones you choose.",
         normalized(targetFor(AccessGrant::Scope::applications))},
    };
}

AccessGrant FolderAccessGrants::fullDiskAccessGrant() const
{
    const std::string device(AppConfig::deviceNoun);
    return {AccessGrant::Scope::fullDiskAccess,
            hasFullDiskAccess(),
            "Full Disk Access",
            "The sandbox keeps this copy of Varnelle out of system caches and other apps' data "
            "until you switch this on.",
            "Switch it on and Varnelle can look through system caches and other apps' data too, "
            "so you see everything on your " +
                device + ".",
            "Flatseal \u2192 Varnelle \u2192 Filesystem \u2192 All system files"};
}

} // namespace varnelle
