/*
 * Lists the installed applications and measures their sizes, joining AppImages found in folders
 * with the programs that desktop launchers start. A listing pass sorts each launcher into Flatpak,
 * snap, Debian package or other, and attaches it to an AppImage when it starts one. The run then
 * announces the items without sizes, remembers a record for each, and afterwards fills in sizes
 * from the cache or by measuring. The identity chosen while listing decides how an item is
 * measured. Stop requests are checked between items, so a stopped run keeps what it has gathered
 * so far.
 */
#include "engine/scans/ApplicationsScan.h"

#include "core/base/Errors.h"
#include "engine/scans/AppImageFile.h"
#include "engine/walk/PathOverlap.h"
#include "platform/DesktopEntryFinder.h"
#include "platform/DirectoryReader.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <set>
#include <sstream>

namespace varnelle {

using platform::DesktopEntryFile;
using platform::DesktopEntryFinder;
using platform::DirectoryReader;

namespace {

using Time = std::chrono::system_clock::time_point;

// Text that consists of the suffix alone is kept, so the result is not empty for a non-empty
// input: "Krita.AppImage" becomes "Krita", but ".AppImage" stays as it is.
std::string stripSuffix(std::string text, std::string_view suffix)
{
    if (text.size() > suffix.size() && std::string_view(text).ends_with(suffix))
        text.erase(text.size() - suffix.size());
    return text;
}

std::optional<Time> modifiedOf(const std::filesystem::path& path)
{
    auto status = DirectoryReader::status(path);
    if (!status)
        return std::nullopt;
    return status->modified;
}

// A path that cannot be resolved comes back as written. The AppImage map's keys and the launcher
// programs looked up in it both pass through here, so a link and its target compare equal.
std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

std::string trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

// Treats a value of nothing but white space like a missing one, so callers can fall back with
// value_or or leave a version unset.
std::optional<std::string> nonEmpty(std::optional<std::string> s)
{
    if (!s)
        return std::nullopt;
    auto t = trimmed(*s);
    if (t.empty())
        return std::nullopt;
    return t;
}

// The first <release version="…"> of an AppStream metadata file.
std::optional<std::string> appStreamVersion(const std::filesystem::path& deployment,
                                            const std::string& id)
{
    // The first of the four possible files that opens decides the answer: if it has no usable
    // release, the later ones are not tried.
    for (const char* folder : {"files/share/metainfo/", "files/share/appdata/"}) {
        for (const char* suffix : {".metainfo.xml", ".appdata.xml"}) {
            std::ifstream in(deployment / (std::string(folder) + id + suffix));
            if (!in)
                continue;
            std::stringstream text;
            text << in.rdbuf();
            const std::string xml = text.str();
            // The space after the word keeps the enclosing "<releases>" tag from matching.
            const auto release = xml.find("<release ");
            if (release == std::string::npos)
                return std::nullopt;
            const auto tagEnd = xml.find('>', release);
            const auto attr = xml.find("version=", release);
            // A version= beyond the closing bracket belongs to a later tag, so this release has no
            // version of its own.
            if (attr == std::string::npos || (tagEnd != std::string::npos && attr > tagEnd))
                return std::nullopt;
            // "version=" is eight characters long, so attr + 8 is the opening quote and attr + 9
            // the first character of the value. The same quote character must close it.
            const char quote = xml[attr + 8];
            if (quote != '"' && quote != '\'')
                return std::nullopt;
            const auto close = xml.find(quote, attr + 9);
            if (close == std::string::npos)
                return std::nullopt;
            return nonEmpty(xml.substr(attr + 9, close - attr - 9));
        }
    }
    return std::nullopt;
}

std::optional<std::string> snapVersion(const std::filesystem::path& current)
{
    std::ifstream in(current / "meta/snap.yaml");
    std::string line;
    while (std::getline(in, line)) {
        // Only a key at the very start of a line matches, which leaves out indented keys. The line
        // "version: '2.1'" loses its eight-character key, then the spaces, then the matching
        // quotes, and gives 2.1. A file that cannot be opened yields no lines and so no version.
        if (!line.starts_with("version:"))
            continue;
        auto value = trimmed(std::string_view(line).substr(8));
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return nonEmpty(value);
    }
    return std::nullopt;
}

// The spellings under which a package's file list may name a program: on a merged /usr the
// lists of older packages still say "/bin/…" for what is found as "/usr/bin/…".
std::vector<std::string> packageSpellings(const std::string& path)
{
    std::vector<std::string> out{path};
    // Cutting four characters removes "/usr": "/usr/bin/vim" also gives "/bin/vim", while
    // "/opt/tool/run" keeps its single spelling.
    for (std::string_view merged : {"/usr/bin/", "/usr/sbin/", "/usr/lib/"})
        if (path.starts_with(merged))
            out.push_back(path.substr(4));
    return out;
}

bool isUnder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    // An empty folder counts as containing nothing, whatever the path.
    return !folder.empty() && PathOverlap::isAtOrUnder(path.string(), folder.string());
}

} // namespace

std::string ApplicationsScan::subtitle()
{
    return "Uninstall moves only the app to the Trash. Its saved data \u2014 caches, preferences, "
           "support files \u2014 is kept. Each app shows how it updates and, when the app "
           "reports one, its version \u2014 Varnelle never guesses either.";
}

// The text starts with its own separator because list() appends it straight to the update
// channel's wording.
std::string ApplicationsScan::launcherNote(std::string_view launcherFileName)
{
    return " \u00B7 Its launcher, " + std::string(launcherFileName) + ", goes to the Trash with it";
}

ApplicationsScan::ApplicationsScan(ScanSession& session, ScanSizeCache& sizes,
                                   Environment environment)
    : m_session(session), m_sizes(sizes), m_walker(session), m_env(std::move(environment))
{
}

// Works in a fixed order: AppImages, then launchers, then one package lookup covering all
// launchers, then one item per launcher. The images are added at the end, once launchers have had
// their chance to rename them, and the last two passes settle totals and ids across the whole
// list.
std::vector<ApplicationsScan::Listed> ApplicationsScan::list()
{
    std::vector<Listed> listed;

    // AppImages first found, so an integrated launcher joins its image instead of doubling it.
    std::map<std::string, std::size_t> appImageByPath;
    std::vector<Listed> images;
    for (const auto& folder : m_env.appImageDirectories) {
        auto reader = DirectoryReader::open(folder);
        if (!reader.isOpen())
            continue;
        std::vector<platform::DirectoryEntry> entries;
        while (auto entry = reader.next())
            entries.push_back(std::move(*entry));
        for (const auto& entry : entries) {
            if (!entry.isRegularFile() || entry.isHidden())
                continue;
            const auto path = FileWalker::join(folder.string(), entry.name);
            if (!AppImageFile::hasMagic(path))
                continue;
            Listed l;
            l.item.id = "app:" + stripSuffix(entry.name, ".AppImage");
            l.item.path = path;
            l.item.displayName = stripSuffix(entry.name, ".AppImage");
            l.item.kind = ItemKind::application;
            // Only AppImages can be removable here, and only when the scanning user owns the file
            // and the removal rules allow its path. Launcher items set this to false further down.
            l.item.isRemovable = entry.uid == m_env.uid && m_env.removal.allows(path);
            l.item.detail = std::string(kVendorChannel);
            l.identity =
                InstalledAppIdentity{InstalledAppIdentity::Kind::appImage, path, {}, {}, {}};
            // Device, inode and stamp describe the file as it was when listed; run() copies them
            // into the record it remembers.
            l.device = entry.device;
            l.inode = entry.inode;
            l.identityStamp = entry.identityStamp();
            l.root = folder.string();
            l.modified = entry.modified;
            // The map holds an index, not a pointer, because the vector may move its elements as
            // it grows.
            appImageByPath[realPath(path)] = images.size();
            images.push_back(std::move(l));
        }
    }

    // Held in an optional so it can be built inside the try block and still live afterwards: the
    // launchers below point at its entries.
    std::optional<DesktopEntryFinder> finder;
    try {
        finder.emplace(m_env.applicationDirectories, platform::Subfolders::include,
                       m_session.stopToken());
    } catch (const CancellationError&) {
        // When the launcher search is cancelled, the images found so far are still returned, under
        // their file names.
        return images;
    }

    // The launchers worth listing, with the program each one starts.
    struct Launcher {
        const platform::DesktopEntryFile* file = nullptr;
        std::string name;
        std::optional<std::string> program; // found on the search path, links resolved
        std::optional<std::string> named;   // the program as written, when absolute
        std::optional<std::string> found;   // the program found, before its links are resolved
    };
    std::vector<Launcher> launchers;
    for (const auto& file : finder->entries()) {
        if (m_session.stopRequested())
            break;
        const auto& entry = file.entry;
        if (entry.type() != "Application" || entry.noDisplay())
            continue;
        // A launcher with a TryExec program that cannot be found is left out; one without that key
        // goes on.
        if (auto tryExec = entry.string("TryExec");
            tryExec && !DesktopEntryFinder::resolveProgram(*tryExec, m_env.searchPath))
            continue;

        Launcher l{&file,
                   nonEmpty(entry.name(m_env.locale)).value_or(stripSuffix(file.id, ".desktop")),
                   {},
                   {},
                   {}};
        if (auto args = entry.execArguments(); args && !args->empty()) {
            std::size_t i = 0;
            // "env NAME=value … program": the program is the first word after the settings.
            if ((*args)[0] == "env" || (*args)[0] == "/usr/bin/env") {
                // For "env A=1 B=2 /opt/x/run" the index stops at 3, the program. If only settings
                // follow env, it reaches the end of the list and no program is recorded.
                i = 1;
                while (i < args->size() && (*args)[i].find('=') != std::string::npos)
                    ++i;
            }
            // Set even when the file no longer exists, since realPath then returns the path
            // unchanged. That lets the last branch below recognise a launcher whose program is
            // gone.
            if (i < args->size() && (*args)[i].starts_with('/'))
                l.named = realPath((*args)[i]);
            if (i < args->size())
                if (auto resolved =
                        DesktopEntryFinder::resolveProgram((*args)[i], m_env.searchPath)) {
                    // The path before link resolution is kept as well, because a package may list
                    // the link and not the file it leads to.
                    l.found = resolved->string();
                    l.program = realPath(*l.found);
                }
        }
        launchers.push_back(std::move(l));
    }

    // Which package installed each launcher and each launcher's program. An app is sized by
    // the package of the program it runs: a launcher often comes with a support package
    // ("vim-common") while the program it starts is the app's own ("vim").
    std::set<std::string> wanted;
    // Every path ownerOf may ask about has to be in this set, in the same spellings, or its owner
    // would not be found later.
    for (const auto& l : launchers) {
        wanted.insert(l.file->path.string());
        for (const auto& program : {l.program, l.found})
            if (program)
                for (const auto& spelling : packageSpellings(*program))
                    wanted.insert(spelling);
    }
    DpkgDatabase dpkg(m_env.dpkgAdmin);
    const auto owners = dpkg.owners(wanted, m_session.stopToken());
    // Tries the resolved program first, then the program as found, and the launcher file last, so
    // a program's package wins over the package that supplied the launcher.
    const auto ownerOf = [&](const Launcher& l) -> std::optional<std::string> {
        for (const auto& program : {l.program, l.found})
            if (program)
                for (const auto& spelling : packageSpellings(*program))
                    if (auto it = owners.find(spelling); it != owners.end())
                        return it->second;
        if (auto it = owners.find(l.file->path.string()); it != owners.end())
            return it->second;
        return std::nullopt;
    };
    std::set<std::string> packageNames;
    for (const auto& [path, package] : owners)
        packageNames.insert(package);
    const auto packages = dpkg.packages(packageNames);
    const auto statusTime = dpkg.statusModified();

    const auto flatpakExports = [&](const std::filesystem::path& dir) {
        return isUnder(dir, m_env.userFlatpak / "exports") ||
               isUnder(dir, m_env.systemFlatpak / "exports");
    };

    for (const auto& launcher : launchers) {
        if (m_session.stopRequested())
            break;
        const auto& file = *launcher.file;
        const auto& entry = file.entry;
        const std::string stem = stripSuffix(file.id, ".desktop");
        const auto& name = launcher.name;
        const auto& program = launcher.program;
        const auto& named = launcher.named;

        // A launcher an AppImage integrated: one item, named by the launcher.
        if (auto image = named ? named : program) {
            // The absolute path as written is preferred to the one found on the search path. When
            // several launchers start one image, the last one handled sets its name and version.
            if (auto it = appImageByPath.find(*image); it != appImageByPath.end()) {
                auto& image = images[it->second];
                image.item.displayName = name;
                image.item.version = nonEmpty(entry.string("X-AppImage-Version"));
                // The person's own launcher goes to the Trash with the app: left behind, it
                // would keep a menu entry that starts nothing.
                const bool ownFolder = std::any_of(
                    m_env.ownLauncherDirectories.begin(), m_env.ownLauncherDirectories.end(),
                    [&](const auto& folder) { return isUnder(file.directory, folder); });
                // The launcher joins the removal only if the image itself can be removed, the
                // launcher lies in one of the user's own folders, the rules allow it, and it is a
                // regular file of that user. The recorded identity comes from the same status
                // these checks used.
                if (image.item.isRemovable && ownFolder && m_env.removal.allows(file.path.string()))
                    if (auto status = DirectoryReader::status(file.path);
                        status && status->isRegularFile() && status->uid == m_env.uid) {
                        image.launchers.push_back(LauncherFile{
                            file.path.string(), platform::FileIdentity::of(*status, file.path),
                            realPath(file.directory.string())});
                        image.item.detail = std::string(kVendorChannel) + launcherNote(file.id);
                    }
                // Reached whether or not the launcher may be removed, so an image never gets a
                // second item.
                continue;
            }
        }

        Listed l;
        l.item.kind = ItemKind::application;
        l.item.displayName = name;
        l.item.isRemovable = false;
        l.item.detail = std::string(kPackageChannel);
        const auto flatpakId = entry.string("X-Flatpak");
        const auto snapName = entry.string("X-SnapInstanceName");
        // The first matching kind wins. Flatpak and snap are tested before packages, so the
        // package lookup is used only for launchers that are neither.
        if (flatpakId || flatpakExports(file.directory)) {
            const std::string id = flatpakId.value_or(stem);
            // The launcher's folder decides between the user and the system installation. When it
            // lies in neither, as with a copied launcher that carries the X-Flatpak key, the app
            // counts as the user's if its folder exists there.
            const bool user = isUnder(file.directory, m_env.userFlatpak) ||
                              (!isUnder(file.directory, m_env.systemFlatpak) &&
                               DirectoryReader::status(m_env.userFlatpak / "app" / id).has_value());
            const auto deployment =
                (user ? m_env.userFlatpak : m_env.systemFlatpak) / "app" / id / "current/active";
            l.item.id = "app:" + id;
            l.item.path = deployment.string();
            l.item.detail = std::string(kFlatpakChannel);
            l.item.version = appStreamVersion(deployment, id);
            l.identity =
                InstalledAppIdentity{InstalledAppIdentity::Kind::flatpak, l.item.path, id, {}, {}};
            l.modified = modifiedOf(deployment);
        } else if (snapName || isUnder(file.directory, m_env.snapd / "desktop/applications")) {
            // Without the key, the snap's name is the part before the first underscore: "foo_bar"
            // gives "foo", and a stem without one is used whole. The id keeps the full stem, so
            // two launchers of one snap stay apart.
            const std::string snap = snapName.value_or(stem.substr(0, stem.find('_')));
            const auto current = m_env.snapMounts / snap / "current";
            l.item.id = "app:" + stem;
            l.item.path = current.string();
            l.item.detail = std::string(kSnapChannel);
            l.item.version = snapVersion(current);
            l.identity =
                InstalledAppIdentity{InstalledAppIdentity::Kind::snap, l.item.path, {}, snap, {}};
            l.modified = modifiedOf(file.path);
        } else if (auto owner = ownerOf(launcher)) {
            l.item.id = "app:" + stem;
            l.item.path = file.path.string();
            l.package = *owner;
            // An owner without a package record still gives an item, only without a version.
            if (auto p = packages.find(*owner); p != packages.end()) {
                l.item.version = p->second.version;
                l.packageBytes = p->second.installedBytes;
            }
            l.identity = InstalledAppIdentity{
                InstalledAppIdentity::Kind::package, l.item.path, {}, {}, program.value_or("")};
            // Package items take the package database's time, not the launcher's, as the modified
            // part of their size cache key.
            l.modified = statusTime;
        } else {
            // A launcher of no package whose program is gone starts nothing: it is no installed
            // app, only a leftover of one (say of an AppImage moved to the Trash).
            if (named && !DirectoryReader::status(*named))
                continue;
            l.item.id = "app:" + stem;
            l.item.path = file.path.string();
            l.item.detail = std::string(kVendorChannel);
            l.identity = InstalledAppIdentity{
                InstalledAppIdentity::Kind::other, l.item.path, {}, {}, program.value_or("")};
            l.modified = modifiedOf(file.path);
        }
        l.root = file.directory.string();
        listed.push_back(std::move(l));
    }
    for (auto& image : images)
        listed.push_back(std::move(image));

    // Two launchers of one package (XTerm and UXTerm) show its size each, but a total counts
    // the package once.
    std::set<std::string> counted;
    // The first item of a package enters the set and keeps counting; later ones fail to insert and
    // are shown but not added. Items without a package are untouched.
    for (auto& l : listed)
        if (!l.package.empty() && !counted.insert(l.package).second)
            l.item.countsTowardTotal = false;

    // Ids are unique per item: where two would share one, each takes its path instead.
    std::map<std::string, int> uses;
    // Counting is finished before any id changes, so the first of two equal ids is replaced too.
    // Launchers "foo.desktop" in folders /a and /b both start as "app:foo" and become
    // "app:/a/foo.desktop" and "app:/b/foo.desktop".
    for (const auto& l : listed)
        ++uses[l.item.id];
    for (auto& l : listed)
        if (uses[l.item.id] > 1)
            l.item.id = "app:" + l.item.path;
    return listed;
}

// Returns the size in bytes by the means that suits the item's kind, and 0 when there is nothing
// to measure.
std::int64_t ApplicationsScan::measure(const Listed& listed)
{
    switch (listed.identity.kind) {
    case InstalledAppIdentity::Kind::appImage:
    case InstalledAppIdentity::Kind::flatpak:
        return m_walker.directorySize(listed.item.path);
    case InstalledAppIdentity::Kind::snap: {
        std::error_code ec;
        // The "current" link names the active revision, which is part of the image's file name:
        // for snap "foo" with a link to "42", the file measured is "foo_42.snap" in the snaps
        // folder. An unreadable link or a missing image gives 0.
        const auto revision = std::filesystem::read_symlink(
            m_env.snapMounts / listed.identity.snapName / "current", ec);
        if (ec)
            return 0;
        const auto image =
            m_env.snapd / "snaps" /
            (listed.identity.snapName + "_" + revision.filename().string() + ".snap");
        auto status = DirectoryReader::status(image);
        return status ? status->allocatedBytes : 0;
    }
    case InstalledAppIdentity::Kind::package:
        // A package's files are spread over the system; its recorded size is the measure.
        return listed.packageBytes;
    case InstalledAppIdentity::Kind::other:
        // No program was found for this launcher, so there is no path to measure.
        if (listed.identity.program.empty())
            return 0;
        return m_walker.directorySize(listed.identity.program);
    }
    return 0;
}

// Runs in two passes so that the list appears before the slow measuring begins. The first
// announces each item with size 0 marked as unmeasured; the second revises the same items one by
// one.
std::vector<ScanCategory> ApplicationsScan::run()
{
    const std::string categoryID(kCategoryID);
    auto category = m_session.streamCategory(
        categoryID, "Installed Applications", subtitle(),
        std::string(symbolName(Section::applications)), [&](const ScanSession::Emit& announce) {
            std::vector<Listed> listed = list();
            std::vector<ScanItem> items;
            for (auto& l : listed) {
                l.item.bytes = 0;
                l.item.isSizeMeasured = false;
                m_session.progress(l.item.path);
                if (m_session.stopRequested())
                    break;
                // An item out of scope gets neither an identity nor a record, and the second pass
                // does not see it.
                if (m_session.isOutOfScope(l.item.path))
                    continue;
                m_identities[l.item.path] = l.identity;
                FoundRecord record{l.item.path,           l.device,   l.inode, l.root,
                                   ItemKind::application, l.identity, false,   l.identityStamp};
                record.launchers = l.launchers;
                m_session.remember(l.item.id, std::move(record));
                items.push_back(l.item);
                announce(items.back());
            }

            std::map<std::string, const Listed*> byID;
            // These pointers stay valid because the list is not changed again, and every item in
            // the second pass was copied from it, so the lookup by id finds its source.
            for (const auto& l : listed)
                byID[l.item.id] = &l;
            for (auto& item : items) {
                m_session.progress(item.path);
                if (m_session.stopRequested())
                    break;
                const Listed& source = *byID.at(item.id);
                // The modification time is part of the key, so an item that has changed since its
                // size was stored is measured again.
                ScanSizeCache::Key key{item.path, source.modified, item.id};
                std::int64_t bytes = 0;
                if (auto cached = m_sizes.bytes(key)) {
                    bytes = *cached;
                } else {
                    bytes = measure(source);
                    // A stop during measuring may leave the sum incomplete, so it is dropped here
                    // before it could reach the cache and be reused in a later scan.
                    if (m_session.stopRequested())
                        break;
                    m_sizes.store(bytes, key);
                }
                // The size before this revision, 0 from the first pass, is handed over together
                // with the new one.
                const auto previous = item.bytes;
                item.bytes = bytes;
                item.isSizeMeasured = true;
                m_session.revise(item, categoryID, previous);
            }
            // Largest first; items of equal size keep the order in which they were listed. After a
            // stop, items still at 0 sink to the end.
            std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) {
                return a.bytes > b.bytes;
            });
            return items;
        });
    // With no items the category is left out altogether instead of being returned empty.
    if (category.items.empty())
        return {};
    return {category};
}

} // namespace varnelle
