#include "engine/walk/DiskMapScan.h"

#include "core/scan/ScanScope.h"
#include "engine/EngineError.h"
#include "platform/DirectoryReader.h"

#include <algorithm>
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

// The session's context for measuring one child that lies on the listed folder's own volume:
// the file system's answers for it are the folder's, asked once per level, so the child's own
// scope check is by its path alone. A walk never crosses into another mount, so when that
// volume is local no open anywhere in the child's tree can hang, and none needs a guard.
class ChildWalkContext : public WalkContext {
public:
    ChildWalkContext(ScanSession& session, bool local) : m_session(session), m_local(local) {}
    bool stopRequested() const override { return m_session.stopRequested(); }
    bool isOutOfScope(const std::string& path) override
    {
        return m_session.isOutOfScopeByPath(path);
    }
    bool isOutOfScopeByPath(const std::string& path) override
    {
        return m_session.isOutOfScopeByPath(path);
    }
    bool canDescend(const std::string& path, int depth) override
    {
        return m_local || m_session.canDescend(path, depth);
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
        const bool sameVolume =
            child.hasStatus && child.device == folderDevice && !child.isMountPoint;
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
        ChildWalkContext onFolderVolume(m_session, folderProbe.volumeIsLocal == true);
        FileWalker walker = sameVolume ? FileWalker(onFolderVolume) : FileWalker(m_session);
        item.bytes = walker.directorySize(path, kMaxDepth, kMaxEntries);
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
