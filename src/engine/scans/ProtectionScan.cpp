/*
 * Finds auto-run entries whose program looks out of place, lists login entries and browser
 * extensions worth recognising, and lists saved application state, giving up to three categories.
 * For the suspicious ones, startup entries are resolved to program paths, the package index is
 * built for the whole batch, and each program then goes through checks that run from its path to
 * its download mark to its package checksum, ending at the first reason found. The index and the
 * paths owned without a checksum are shared members, so the batch build has to come before the
 * single checks.
 */
#include "engine/scans/ProtectionScan.h"

#include "core/scan/ItemKind.h"
#include "core/settings/AppConfig.h"
#include "engine/duplicates/FileDigest.h"
#include "engine/scans/DpkgDatabase.h"
#include "platform/DirectoryReader.h"
#include "platform/ExtendedAttributes.h"

#include <set>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace varnelle {

using platform::DirectoryReader;
using platform::EntryDetail;

namespace {

// Both endings open with a full stop because they are joined to a reason that has none: "launches
// an executable from /tmp, a user-writable location" is followed by ". That is a warning sign".
constexpr std::string_view kRemovableEnding =
    ". That is a warning sign, not proof of anything \u2014 check what it belongs to before "
    "removing it.";

std::string notRemovableEnding()
{
    return ". This one is installed for your whole " + std::string(AppConfig::deviceNoun) +
           ", so it is removed by its own app's uninstaller or by an administrator.";
}

// Compares text only and resolves no links. Trailing slashes of the root are dropped and the match
// must end at a separator, so with root "/tmp/" the path "/tmp/x" is inside and "/tmpfiles/x" is
// not. The root itself counts as inside, and an empty root holds nothing.
bool isInside(const std::string& path, const std::string& root)
{
    if (root.empty())
        return false;
    if (root == "/")
        return path.starts_with("/");
    std::string_view base = root;
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    return path == base ||
           (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/');
}

// stat follows links, so a link whose target is gone counts as missing, as does a path that can't
// be examined.
bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Gives nothing when a component is missing or can't be resolved; the callers then go on with the
// path they already have.
std::optional<std::string> realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

} // namespace

ProtectionScan::ProtectionScan(ScanSession& session, Environment environment)
    : m_session(session), m_walker(session), m_env(std::move(environment))
{
}

// The folders whose programs count as user-writable, in the order they are tried. A root may
// appear twice, which changes no result because the lookup ends at the first match.
std::vector<std::string>
ProtectionScan::userWritableRoots(const std::optional<std::string>& downloads,
                                  const std::string& tmp)
{
    std::vector<std::string> roots;
    if (downloads)
        roots.push_back(*downloads);
    // Only an absolute TMPDIR is used, as the roots are compared with absolute paths. When it is
    // unset, empty or relative, tmp takes its place.
    const char* tmpdir = std::getenv("TMPDIR");
    roots.push_back(tmpdir && tmpdir[0] == '/' ? std::string(tmpdir) : tmp);
    roots.push_back(tmp);
    roots.push_back("/private/tmp");
    roots.push_back("/var/tmp");
    roots.push_back("/dev/shm");
    return roots;
}

// Gives the first root in list order rather than the deepest one, and that root is the one named
// in the message.
std::optional<std::string>
ProtectionScan::writableRootHolding(const std::string& path, const std::vector<std::string>& roots)
{
    for (const auto& root : roots)
        if (isInside(path, root))
            return root;
    return std::nullopt;
}

// Walks the path from separator to separator and returns the first component that starts with a
// dot: "/home/a/.cache/run" gives ".cache". Doubled slashes yield empty components, which are
// passed over.
std::optional<std::string> ProtectionScan::hiddenComponent(const std::string& path)
{
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start && path[start] == '.')
            return path.substr(start, end - start);
        start = end + 1;
    }
    return std::nullopt;
}

// The spellings under which the package database may know a program: the path as given, then its
// resolved form, each followed by its twin with or without /usr. The order matters, because
// signatureReason() lets the first spelling with an owner decide. "/bin/sh" linked to
// "/usr/bin/dash" gives /bin/sh, /usr/bin/sh, /usr/bin/dash and /bin/dash.
std::vector<std::string> ProtectionScan::candidatePaths(const std::string& path)
{
    std::vector<std::string> out;
    auto add = [&](const std::string& p) {
        if (std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(p);
    };
    auto addWithTwin = [&](const std::string& p) {
        add(p);
        // Debian merged /usr: packages still name some files under /bin, /sbin and /lib*.
        for (std::string_view top : {"/bin/", "/sbin/", "/lib"}) {
            // "/lib" has no closing slash so that it covers /lib64 and its like as well.
            if (p.starts_with(top))
                add("/usr" + p);
            // Dropping four characters removes "/usr" and keeps the slash after it: "/usr/lib64/x"
            // becomes "/lib64/x".
            if (p.starts_with("/usr" + std::string(top)))
                add(p.substr(4));
        }
    };
    addWithTwin(path);
    if (auto real = realPath(path))
        addWithTwin(*real);
    return out;
}

// Looks up all spellings of all given programs in one pass over the database. The result answers
// only for these programs, so a caller with several has to pass them together.
void ProtectionScan::buildIndex(const std::vector<std::string>& programs)
{
    // Set before the build, so that a database that can't be read isn't tried again for each
    // program.
    m_indexBuilt = true;
    std::set<std::string> wanted;
    for (const auto& program : programs)
        for (const auto& candidate : candidatePaths(program))
            wanted.insert(candidate);
    m_index = platform::DpkgFileIndex::build(m_env.dpkgAdmin, wanted, m_session.stopToken());
    if (!m_index)
        return;
    // Files a package ships without a checksum (rare) are named only in its file list.
    std::set<std::string> unfound;
    // Only what the checksum index lacks goes to the second search, through the package file
    // lists.
    for (const auto& path : wanted)
        if (!m_index->find(path))
            unfound.insert(path);
    if (unfound.empty())
        return;
    for (const auto& [path, package] :
         DpkgDatabase(m_env.dpkgAdmin).owners(unfound, m_session.stopToken()))
        m_listOwned.insert(path);
}

// Gives a reason when the program belongs to no known package or differs from what its package
// recorded. "Signed" in the messages stands for this comparison of MD5 sums with the dpkg
// database. Whatever prevents a comparison gives no reason, so a gap in the data isn't shown as a
// finding.
std::optional<std::string> ProtectionScan::signatureReason(const std::string& program)
{
    if (!fileExists(program))
        return std::nullopt;
    if (!m_indexBuilt)
        buildIndex({program});
    if (!m_index)
        return std::nullopt; // nothing can be said without the database

    // One spelling inside a verified store is enough to end the check, before the package index is
    // asked.
    const auto candidates = candidatePaths(program);
    for (const auto& candidate : candidates)
        for (const auto& store : m_env.verifiedStores)
            if (isInside(candidate, store))
                return std::nullopt;

    for (const auto& candidate : candidates) {
        auto owner = m_index->find(candidate);
        if (!owner) {
            // Owned according to a file list but without a checksum: there is nothing to compare,
            // so no reason is given.
            if (m_listOwned.contains(candidate))
                return std::nullopt;
            continue;
        }
        // Without a recorded sum, or with the file diverted, the content on disk can't be held
        // against the package's own.
        if (!owner->md5 || owner->diverted)
            return std::nullopt;
        // The resolved file is hashed, while the owner may have been found under another spelling
        // of the path.
        auto actual =
            FileDigest::ofFile(realPath(program).value_or(program), FileDigest::Algorithm::md5);
        if (!actual)
            return std::nullopt;
        if (*actual != *owner->md5)
            return "the auto-run executable failed code-signature validation";
        return std::nullopt;
    }
    // Reached only when no spelling is known to the index or to the file lists.
    return "the auto-run executable is not code-signed";
}

// The order decides which reason is shown when several apply. The two path checks work on the
// configured path and so also report a program that no longer exists; the later ones need the
// file.
std::optional<std::string> ProtectionScan::suspicionReason(const std::string& program)
{
    if (auto root = writableRootHolding(program, m_env.userWritableRoots))
        return "launches an executable from " + *root + ", a user-writable location";
    if (auto component = hiddenComponent(program))
        return "launches from a hidden path component (" + *component + ")";
    if (fileExists(program)) {
        // The mark is read from the file at the end of any links. Its presence alone counts; the
        // address it holds isn't used.
        const auto target = realPath(program).value_or(program);
        int error = 0;
        if (platform::ExtendedAttributes::read(target, platform::ExtendedAttributes::kOriginUrl,
                                               &error))
            return std::string("the executable is still flagged as downloaded from the internet "
                               "yet is configured to auto-run");
    }
    return signatureReason(program);
}

// The items describe the startup entry, not the program it launches: path, id and removability all
// come from the entry's file, while the reason comes from the program.
std::vector<ScanItem> ProtectionScan::heuristicSuspiciousStartupItems()
{
    std::vector<std::filesystem::path> unitFolders;
    for (const auto& folder : m_env.heuristicFolders)
        if (folder.format == StartupEntries::Format::unit)
            unitFolders.push_back(folder.path);

    struct Candidate {
        StartupEntries::Entry entry;
        std::string program;
    };
    std::vector<Candidate> candidates;
    for (auto& entry : StartupEntries::list(m_env.heuristicFolders, m_env.ownEntryFileName)) {
        auto program = StartupEntries::program(entry, unitFolders);
        if (!program)
            continue;
        candidates.push_back({std::move(entry), StartupEntries::expandProgram(*program, m_env.home,
                                                                              m_env.searchPath)});
    }
    // The package database is read once for every program of the scan.
    std::vector<std::string> programs;
    // Missing programs stay candidates for the path checks but need no lookup, as
    // signatureReason() returns early for them.
    for (const auto& c : candidates)
        if (fileExists(c.program))
            programs.push_back(c.program);
    if (!programs.empty())
        buildIndex(programs);

    std::vector<ScanItem> items;
    for (const auto& [entry, program] : candidates) {
        auto reason = suspicionReason(program);
        if (!reason)
            continue;
        const bool removable = m_env.removal.allows(entry.path);
        ScanItem item;
        item.id = "threat:" + entry.path;
        item.path = entry.path;
        item.displayName = entry.label;
        item.kind = ItemKind::threat;
        item.isRemovable = removable;
        item.detail = "Worth a look: " + *reason +
                      (removable ? std::string(kRemovableEnding) : notRemovableEnding());
        // The session gets the device, inode and identity stamp of the entry as it is now. If its
        // status can't be read, the item is still listed but no record is made.
        if (removable) {
            if (auto status = DirectoryReader::status(entry.path))
                m_session.remember(item.id, FoundRecord{entry.path,
                                                        status->device,
                                                        status->inode,
                                                        {},
                                                        ItemKind::threat,
                                                        std::nullopt,
                                                        false,
                                                        status->identityStamp()});
        }
        items.push_back(std::move(item));
    }
    return items;
}

// These items are for reading only: none is marked removable or remembered in the session.
std::vector<ScanItem> ProtectionScan::loginAndExtensionReviewItems() const
{
    std::vector<ScanItem> items;
    for (const auto& entry : StartupEntries::list(m_env.reviewFolders, m_env.ownEntryFileName)) {
        ScanItem item;
        item.id = "review:" + entry.path;
        item.path = entry.path;
        item.displayName = entry.label;
        item.kind = ItemKind::loginItem;
        item.detail = "Auto-run login item \u2014 confirm you recognise it (your desktop\u2019s "
                      "startup settings)";
        items.push_back(std::move(item));
    }
    for (const auto& browser : m_env.browsers) {
        for (const auto& folder : browser.folders) {
            auto reader = DirectoryReader::open(folder, EntryDetail::typeOnly);
            if (!reader.isOpen())
                continue;
            // Counts folders and ignores loose files. A folder that opens but holds no subfolder
            // gives no item, and the browser's later folders aren't tried either.
            int count = 0;
            while (auto child = reader.next())
                if (child->isDirectory())
                    ++count;
            if (count > 0) {
                ScanItem item;
                item.id = "ext:" + browser.name;
                item.path = folder.string();
                item.displayName = browser.name + ": " + std::to_string(count) + " extension" +
                                   (count == 1 ? "" : "s");
                item.kind = ItemKind::other;
                item.detail = "Review installed extensions at " + browser.extensionsPage;
                items.push_back(std::move(item));
            }
            break; // the first folder that exists is the browser's
        }
    }
    return items;
}

// Leaves out a category without items, so the result may be empty. The order here is the order
// returned: suspicious items, review, privacy.
std::vector<ScanCategory> ProtectionScan::run()
{
    std::vector<ScanCategory> categories;
    auto fixed = [](std::string_view id, std::string title, std::string subtitle, ItemKind icon,
                    std::vector<ScanItem> items) {
        ScanCategory category;
        category.id = std::string(id);
        category.section = Section::protection;
        category.title = std::move(title);
        category.subtitle = std::move(subtitle);
        category.iconName = std::string(symbolName(icon));
        category.items = std::move(items);
        category.status = CategoryStatus::ready;
        return category;
    };

    if (auto threats = heuristicSuspiciousStartupItems(); !threats.empty())
        categories.push_back(fixed(kHeuristicID, "Suspicious Startup Items",
                                   "Heuristic checks of auto-run items \u2014 path, quarantine "
                                   "flag, and code signature",
                                   ItemKind::threat, std::move(threats)));
    if (auto review = loginAndExtensionReviewItems(); !review.empty())
        categories.push_back(fixed(kReviewID, "Startup & Extensions to Review",
                                   "Auto-run items and browser extensions worth recognising "
                                   "\u2014 review, don't blindly remove",
                                   ItemKind::loginItem, std::move(review)));

    // Unlike the two categories above, this one is streamed: items are announced as they are found
    // and also collected for the return value.
    auto privacy = m_session.streamCategory(
        std::string(kPrivacyID), "Privacy Traces",
        std::string("Saved application state that can reveal recent activity"),
        std::string(symbolName(ItemKind::privacyTrace)), [&](const ScanSession::Emit& announce) {
            std::vector<ScanItem> items;
            for (const auto& folder : m_env.privacyFolders) {
                // A stop takes effect between folders, and what was collected until then is still
                // returned.
                if (m_session.stopRequested())
                    break;
                auto status = DirectoryReader::status(folder);
                if (!status || !status->isDirectory())
                    continue;
                m_walker.forEachChild(folder.string(), [&](const FileEntry& entry) {
                    ScanItem item;
                    item.id = "privacy:" + entry.path;
                    item.path = entry.path;
                    item.displayName = std::filesystem::path(entry.path).filename().string();
                    item.bytes = entry.size;
                    item.kind = ItemKind::privacyTrace;
                    item.isRemovable = true;
                    item.detail = "Restorable window state";
                    // Remembered before it is announced, so the record already exists when the
                    // item is first seen.
                    m_session.remember(item.id, FoundRecord{entry.path,
                                                            entry.device,
                                                            entry.inode,
                                                            {},
                                                            ItemKind::privacyTrace,
                                                            std::nullopt,
                                                            false,
                                                            entry.identityStamp});
                    items.push_back(item);
                    announce(item);
                    return true;
                });
            }
            return items;
        });
    if (!privacy.items.empty())
        categories.push_back(std::move(privacy));
    return categories;
}

} // namespace varnelle
