/*
 * Carries one operation's scope checks, skip reports and category events. Several checks come in
 * pairs: a quiet one returns the exclusion as a value, and its partner turns that into a yes or no
 * and reports the skip. A category is announced before its items are built, its items pass through
 * the coalescer as they appear, and held totals are flushed before the final figures go out. Items
 * for a later clean are stored with the real location and identity of their parent folder.
 */
#include "engine/scans/ScanSession.h"

#include "core/disk/DirectoryOpenGuard.h"
#include "core/scan/ScanScopeProber.h"
#include "platform/DirectoryReader.h"
#include "platform/FileIdentity.h"

#include <climits>
#include <cstdlib>

namespace varnelle {

namespace {
// Limits both the skip events sent and the growth of the set that remembers them.
constexpr std::size_t kMaxReportedSkips = 64;

// File systems whose opens are answered by a server or a daemon, and can hang.
bool mayHang(std::string_view type)
{
    // Matching by prefix takes in variants: "nfs4" is caught by "nfs" and "fuse.sshfs" by "fuse".
    for (std::string_view prefix : {"nfs", "cifs", "smb", "9p", "ceph", "fuse", "afs", "gluster",
                                    "lustre", "sshfs", "davfs", "webdav", "ftp", "coda"})
        if (type.starts_with(prefix))
            return true;
    return false;
}

constexpr double kShortOpenWait = 2.0;
} // namespace

// The path filter reads m_options, because the parameter has been moved from by then; m_options
// must therefore stay declared before m_pathFilter. The sinks, the coalescer and the open wait are
// held by reference and must outlive the session.
ScanSession::ScanSession(Options options, const EngineSinks& sinks, ScanEventCoalescer& coalescer,
                         std::atomic<double>& openWait, FoundItems* found)
    : m_options(std::move(options)), m_sinks(sinks), m_coalescer(coalescer), m_openWait(openWait),
      m_found(found), m_pathFilter(m_options.home, m_options.userSelectedRoots),
      m_probes(ScanScopeProber::system())
{
}

bool ScanSession::scopeApplies() const
{
    // Work without a section is held to the scope rules too; only a section that ScanScope exempts
    // skips them.
    return !m_options.section || ScanScope::appliesTo(*m_options.section);
}

std::optional<ScanScope::Exclusion>
ScanSession::exclusion(const std::string& path, std::optional<std::uint64_t> device) const
{
    if (!scopeApplies())
        return std::nullopt;
    // The probe is passed as a callback, which leaves it to the scope rules whether the file
    // system is asked at all.
    return ScanScope::exclusion(path, m_options.home, m_options.userSelectedRoots,
                                [&] { return m_probes.probe(path, device); });
}

bool ScanSession::isOutOfScope(const std::string& path)
{
    auto reason = exclusion(path);
    if (!reason)
        return false;
    reportSkip(path, *reason);
    return true;
}

bool ScanSession::isOutOfScopeOnDevice(const std::string& path, std::uint64_t device)
{
    const auto reason = exclusionOnDevice(path, device);
    if (!reason)
        return false;
    reportSkip(path, *reason);
    return true;
}

std::optional<ScanScope::Exclusion> ScanSession::exclusionOnDevice(const std::string& path,
                                                                   std::uint64_t device)
{
    if (!scopeApplies())
        return std::nullopt;
    // The entry's folder is in scope, so of the rules on the path's text only the entry's own
    // name can exclude it, which the path filter judges as the full rules would; the rest is
    // what the entry's device says.
    if (auto reason = m_pathFilter.childExclusion(path))
        return reason;
    return volumeExclusion(path, m_probes.probe(path, device));
}

ScanScope::Probe ScanSession::probe(const std::string& path, std::uint64_t device)
{
    return m_probes.probe(path, device);
}

std::optional<ScanScope::Exclusion>
ScanSession::volumeExclusion(const std::string& path, const ScanScope::Probe& probe) const
{
    if (!scopeApplies())
        return std::nullopt;
    return ScanScope::volumeExclusion(path, probe, m_options.userSelectedRoots);
}

std::optional<ScanScope::Exclusion> ScanSession::pathExclusion(const std::string& path) const
{
    if (!scopeApplies())
        return std::nullopt;
    return m_pathFilter.childExclusion(path);
}

bool ScanSession::isOutOfScopeByPath(const std::string& path)
{
    const auto reason = pathExclusion(path);
    if (!reason)
        return false;
    // A media library is reported; the other path exclusions are silent.
    if (*reason == ScanScope::Exclusion::mediaLibrary)
        reportSkip(path, *reason);
    return true;
}

bool ScanSession::canDescend(const std::string& path, int relativeDepth)
{
    const auto reason = descentExclusion(path, relativeDepth);
    if (!reason)
        return true;
    reportSkip(path, *reason);
    return false;
}

std::optional<ScanScope::Exclusion> ScanSession::descentExclusion(const std::string& path,
                                                                  int relativeDepth)
{
    // Only folders up to depth 3 are tested for a hanging open; deeper ones pass unchecked, which
    // bounds the number of guarded opens.
    if (relativeDepth > 3)
        return std::nullopt;
    // The mount table answers without touching the folder, so ordinary local folders never pay for
    // the guard below.
    if (opensAtOnce(path))
        return std::nullopt;
    const auto outcome =
        DirectoryOpenGuard::check(path, m_openWait.load(), [this] { return stopRequested(); });
    // This check is only about opens that hang: any outcome but pending gives no exclusion.
    if (outcome != DirectoryOpenGuard::Outcome::pending)
        return std::nullopt;
    // The value is shared beyond this session, so one pending open cuts the wait for later
    // sessions given the same atomic as well.
    m_openWait.store(kShortOpenWait);
    return ScanScope::Exclusion::accessPending;
}

bool ScanSession::opensAtOnce(const std::string& path)
{
    const auto mount = m_mounts.mountFor(path);
    // A path with no known mount counts as one that may hang and goes through the guard.
    return mount && !mayHang(mount->filesystemType);
}

void ScanSession::progress(const std::string& path)
{
    if (m_options.section && m_options.reportsProgress)
        m_sinks.reportProgress(*m_options.section, path);
}

bool ScanSession::countLinkedFileOnce(std::uint64_t device, std::uint64_t inode)
{
    // True the first time a pair is seen, false after that. The device is part of the key because
    // inode numbers repeat between file systems.
    return m_linkedFiles.insert({device, inode}).second;
}

void ScanSession::reportSkip(const std::string& path, ScanScope::Exclusion reason)
{
    if (!m_sinks.hasEvents())
        return;
    // Testing the size before the insert keeps the set at 64 paths; the 65th distinct path is
    // dropped without an event.
    if (m_reportedSkips.size() >= kMaxReportedSkips)
        return;
    // The key is the path alone, so a path skipped again for another reason keeps its first
    // report.
    if (!m_reportedSkips.insert(path).second)
        return;
    m_sinks.publish(ScanEvent::scopeSkipped(path, reason));
}

void ScanSession::emitAll(const std::vector<ScanEvent>& events) const
{
    for (const auto& event : events)
        m_sinks.publish(event);
}

ScanCategory ScanSession::streamCategory(std::string id, std::string title,
                                         std::optional<std::string> subtitle, std::string iconName,
                                         const Build& build)
{
    ScanCategory category;
    category.id = std::move(id);
    category.section = m_options.section.value_or(Section::cleanup);
    category.title = std::move(title);
    category.subtitle = std::move(subtitle);
    category.iconName = std::move(iconName);
    category.status = CategoryStatus::scanning;
    m_sinks.publish(ScanEvent::categoryStarted(category));

    const std::string categoryID = category.id;
    // The callback refers to locals of this call, so build must not keep it after returning.
    Emit emitItem = [this, &categoryID](const ScanItem& item) {
        emitAll(m_coalescer.record(item, categoryID));
    };
    // The returned list, not the emitted items, fills the category and its final totals, so build
    // has to return the items it announced as well.
    category.items = build(emitItem);
    category.status = CategoryStatus::ready;
    finishCategory(category);
    return category;
}

void ScanSession::revise(const ScanItem& item, const std::string& categoryID,
                         std::int64_t previousBytes)
{
    emitAll(m_coalescer.revise(item, categoryID, previousBytes));
}

void ScanSession::finishCategory(const ScanCategory& category)
{
    // Flushing first keeps totals still held by the coalescer from arriving after the final ones
    // and replacing them.
    emitAll(m_coalescer.flush());
    m_sinks.publish(ScanEvent::categoryUpdated(
        category.id, static_cast<std::int64_t>(category.items.size()), category.measuredBytes()));
    m_completed.push_back(category);
}

void ScanSession::remember(const std::string& id, FoundRecord record)
{
    if (!m_found || !m_options.section)
        return;
    // The folder the item lies in, as it really is now: a clean later compares it again, so
    // a folder swapped for a link in between is noticed.
    char resolved[PATH_MAX];
    // The parent is resolved rather than the item, since resolving an item that is itself a link
    // would lead to its target's folder. For "/home/p/a/x" with "a" linked to "/data/a", the root
    // becomes "/data/a".
    const auto parent = std::filesystem::path(record.path).parent_path();
    // If the folder cannot be resolved, the root is left empty and the item is still remembered,
    // with the root device and inode the record came with.
    record.root = ::realpath(parent.c_str(), resolved) ? std::string(resolved) : std::string();
    if (const auto folder =
            record.root.empty() ? std::nullopt : platform::DirectoryReader::status(record.root)) {
        record.rootDevice = folder->device;
        record.rootInode = folder->inode;
    }
    // Where the stamp cannot tell a file from one made later under its inode number, the
    // inode's generation number will.
    if (record.inode != 0 && !platform::FileIdentity::stampTellsApart(record.identityStamp))
        record.generation = platform::inodeGeneration(record.path, record.device, record.inode);
    m_found->remember(*m_options.section, id, std::move(record));
}

void ScanSession::rememberIdenticalFiles(std::vector<std::string> paths)
{
    if (m_found && m_options.section)
        m_found->rememberIdenticalFiles(*m_options.section, std::move(paths));
}

} // namespace varnelle
