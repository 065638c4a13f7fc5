#include "engine/DiskMapScan.h"

#include "core/ScanScope.h"
#include "engine/EngineError.h"
#include "platform/DirectoryReader.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <cstring>

namespace varnelle {

using platform::DirectoryEntry;
using platform::DirectoryReader;
using platform::EntryDetail;

namespace {

constexpr int kMaxDepth = 6;
constexpr int kMaxEntries = 20'000;

std::string trimmedTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The last components of the folders the scope keeps out by path, lower-cased.
const std::set<std::string>& scopeRootNames()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        auto add = [&](std::string_view root) {
            const auto slash = root.rfind('/');
            out.insert(asciiLower(slash == std::string_view::npos ? root : root.substr(slash + 1)));
        };
        for (auto root : ScanScope::excludedHomeRelativeRoots)
            add(root);
        for (auto root : ScanScope::excludedAbsoluteRoots)
            add(root);
        for (auto root : ScanScope::mediaLibraryHomeRelativeRoots)
            add(root);
        return out;
    }();
    return names;
}

// The session's context for measuring one child.
//
// A walk enters only folders whose own path passed the scope check, so a path deeper down can
// be out of scope only through its last component: a cloud client's folder name, or the very
// folder of an excluded root or media library. Only such paths go through the session's full
// path check, which the map would otherwise pay for every entry of every child.
//
// A walk never crosses into another mount either, so a child that lies on the listed folder's
// own local file system cannot hang an open anywhere in its tree: only children on another or
// a remote file system go through the session's guarded open.
class ChildWalkContext : public WalkContext {
public:
    ChildWalkContext(ScanSession& session, bool localTree) : m_session(session), m_local(localTree)
    {
    }
    bool stopRequested() const override { return m_session.stopRequested(); }
    bool isOutOfScope(const std::string& path) override
    {
        // On the listed folder's own volume the file system's answers are the folder's, which
        // were asked already.
        if (m_local)
            return isOutOfScopeByPath(path);
        return m_session.isOutOfScope(path);
    }
    bool isOutOfScopeByPath(const std::string& path) override
    {
        const auto slash = path.rfind('/');
        const std::string_view name =
            slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        if (!isAscii(name) || ScanScope::hasCloudProviderComponent(name) ||
            scopeRootNames().contains(asciiLower(name)))
            return m_session.isOutOfScopeByPath(path);
        return false;
    }
    bool canDescend(const std::string& path, int depth) override
    {
        if (m_local)
            return true;
        return m_session.canDescend(path, depth);
    }
    void progress(const std::string& path) override { m_session.progress(path); }
    bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) override
    {
        return m_session.countLinkedFileOnce(device, inode);
    }

private:
    ScanSession& m_session;
    bool m_local;
};

} // namespace

std::string DiskMapScan::folderName(const std::string& path)
{
    const auto trimmed = trimmedTrailingSlashes(path);
    const auto slash = trimmed.rfind('/');
    auto name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    return name.empty() ? std::string("Home") : name;
}

ScanCategory DiskMapScan::category(const std::string& folderPath, const std::string& title,
                                   const std::optional<std::string>& subtitle)
{
    const auto folder = trimmedTrailingSlashes(folderPath);
    ScanCategory category;
    category.id = "duskmap:" + folder;
    category.section = Section::duskmap;
    category.title = title;
    category.subtitle = subtitle;
    category.iconName = std::string(symbolName(Section::duskmap));
    category.status = CategoryStatus::ready;

    std::vector<DirectoryEntry> children;
    std::uint64_t folderDevice = 0;
    {
        auto reader = DirectoryReader::open(folder, EntryDetail::status);
        if (reader.isOpen()) {
            folderDevice = reader.self().device;
            while (auto child = reader.next(m_session.stopToken()))
                children.push_back(std::move(*child));
        }
    }
    // What the file system says holds for every child on the folder's own file system, so it
    // is asked once.
    const auto folderProbe = children.empty() ? ScanScope::Probe{} : ScanScope::probe(folder);
    const bool folderIsLocal = folderProbe.volumeIsLocal == true;

    for (const auto& child : children) {
        const auto path = FileWalker::join(folder, child.name);
        m_session.progress(path);
        if (m_session.stopRequested())
            break;
        ScanItem item;
        item.id = "space:" + path;
        item.path = path;
        item.displayName = child.name;
        item.kind = ItemKind::other;
        if (ScanScope::mediaLibraryExclusion(path, m_session.home(),
                                             m_session.userSelectedRoots())) {
            // Listed without being opened, until the person opens it.
            item.detail = "Folder";
            item.countsTowardTotal = false;
            item.isSizeMeasured = false;
            category.items.push_back(std::move(item));
            continue;
        }
        const bool sameVolume = child.hasStatus && child.device == folderDevice && !child.isMountPoint;
        if (sameVolume && m_session.section() && ScanScope::appliesTo(*m_session.section())) {
            if (auto reason = ScanScope::exclusion(path, m_session.home(), folderProbe,
                                                   m_session.userSelectedRoots())) {
                m_session.reportSkip(path, *reason);
                continue;
            }
        } else if (m_session.isOutOfScope(path)) {
            continue;
        }
        if (!child.hasStatus || child.isSymlink())
            continue; // vanished, or a link, which measures nothing
        ChildWalkContext context(m_session, folderIsLocal && sameVolume);
        item.bytes = FileWalker(context).directorySize(path, kMaxDepth, kMaxEntries);
        if (item.bytes < 1)
            continue;
        // A folder holding nothing takes only its own blocks: there is nothing to show in it.
        if (child.isDirectory() && item.bytes <= child.allocatedBytes)
            continue;
        if (child.isDirectory())
            item.detail = "Folder";
        category.items.push_back(std::move(item));
    }
    std::stable_sort(category.items.begin(), category.items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
    return category;
}

std::vector<ScanCategory> DiskMapScan::scanHome()
{
    const auto& home = m_session.home();
    auto result = category(home, "Largest items in " + folderName(home),
                           std::string("Tap a folder to drill in"));
    if (result.items.empty())
        return {};
    return {result};
}

std::vector<ScanCategory> DiskMapScan::scanFolder(const std::string& rawPath)
{
    const auto path = trimmedTrailingSlashes(rawPath);
    const auto name = folderName(path);
    if (auto reason = m_session.exclusion(path))
        throw EngineError::outOfScope(name, *reason);
    int error = 0;
    auto status = DirectoryReader::status(path, &error);
    if (!status) {
        if (error == ENOENT || error == ENOTDIR)
            return {};
        throw EngineError::cleanFailed("Can't open " + name + ": " + std::strerror(error));
    }
    // A link to a folder is opened where it leads, as a drill-down names it on purpose.
    std::string folder = path;
    if (status->isSymlink()) {
        auto resolved = FileWalker::resolvedRoot(path);
        if (!resolved)
            return {};
        if (auto reason = m_session.exclusion(*resolved))
            throw EngineError::outOfScope(name, *reason);
        status = DirectoryReader::status(*resolved, &error);
        if (!status)
            return {};
        folder = *resolved;
    }
    if (!status->isDirectory())
        throw EngineError::cleanFailed(name + " is a file, not a folder.");
    {
        auto reader = DirectoryReader::open(folder, EntryDetail::typeOnly);
        if (!reader.isOpen())
            throw EngineError::cleanFailed("Can't open " + name + ": " +
                                           std::strerror(reader.error()));
    }
    auto result = category(folder, "Largest items in " + name, std::nullopt);
    if (result.items.empty())
        return {};
    return {result};
}

} // namespace varnelle
