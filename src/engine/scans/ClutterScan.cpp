#include "engine/scans/ClutterScan.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/HomePath.h"
#include "core/text/UnicodeText.h"
#include "engine/duplicates/DuplicateFinder.h"
#include "engine/scans/FreedSpaceNote.h"
#include "engine/walk/FileWalker.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <limits.h>
#include <stdlib.h>

namespace varnelle {

namespace {

constexpr std::string_view kLargeID = "clutter.large";
constexpr std::string_view kOldID = "clutter.old";
constexpr std::string_view kScreenshotsID = "clutter.screenshots";
constexpr std::string_view kDuplicatesID = "clutter.duplicates";

bool isInsideOrEqual(const std::string& path, const std::string& root)
{
    return path == root ||
           (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// The session's walk context, with the other roots that lie inside the root being walked
// kept out: each of them is walked as a root of its own, so every file is met once.
class RootWalkContext : public WalkContext {
public:
    RootWalkContext(ScanSession& session, std::vector<std::string> innerRoots)
        : m_session(session), m_innerRoots(std::move(innerRoots))
    {
    }
    bool stopRequested() const override { return m_session.stopRequested(); }
    bool isOutOfScope(const std::string& path) override
    {
        return isInnerRoot(path) || m_session.isOutOfScope(path);
    }
    bool isOutOfScopeOnDevice(const std::string& path, std::uint64_t device) override
    {
        return isInnerRoot(path) || m_session.isOutOfScopeOnDevice(path, device);
    }
    bool isOutOfScopeByPath(const std::string& path) override
    {
        return m_session.isOutOfScopeByPath(path);
    }
    bool canDescend(const std::string& path, int depth) override
    {
        return m_session.canDescend(path, depth);
    }
    void progress(const std::string& path) override { m_session.progress(path); }
    bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) override
    {
        return m_session.countLinkedFileOnce(device, inode);
    }

private:
    bool isInnerRoot(const std::string& path) const
    {
        return std::find(m_innerRoots.begin(), m_innerRoots.end(), path) != m_innerRoots.end();
    }

    ScanSession& m_session;
    std::vector<std::string> m_innerRoots;
};

std::vector<FileEntry> largestFirst(std::vector<FileEntry> entries, std::size_t keep)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.size > b.size; });
    if (entries.size() > keep)
        entries.resize(keep);
    return entries;
}

} // namespace

ClutterScan::ClutterScan(ScanSession& session, ScanEventCoalescer& coalescer,
                         Environment environment)
    : m_session(session), m_coalescer(coalescer), m_env(std::move(environment))
{
    if (!m_env.now)
        m_env.now = [] { return std::chrono::system_clock::now(); };
    if (!m_env.formatDate)
        m_env.formatDate = &ClutterScan::mediumDate;
}

bool ClutterScan::isScreenshotName(std::string_view name)
{
    const auto lower = UnicodeText::lowercased(name);
    return lower.starts_with("screenshot") || lower.starts_with("screen shot");
}

std::vector<std::string> ClutterScan::resolvedRoots(const std::vector<std::string>& roots)
{
    std::vector<std::string> out;
    for (const auto& root : roots) {
        char resolved[PATH_MAX];
        if (::realpath(root.c_str(), resolved) == nullptr)
            continue;
        std::string path(resolved);
        if (std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(std::move(path));
    }
    return out;
}

std::string ClutterScan::mediumDate(std::chrono::system_clock::time_point when)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format)
        return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    icu::UnicodeString text;
    format->format(static_cast<UDate>(ms.count()), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<std::string> ClutterScan::sparseNote(const FileEntry& entry)
{
    // A sparse (or compressed) file is listed by its length, but removing it frees only the
    // space it takes: both are said, so "0 bytes" under large files makes sense.
    if (entry.logicalSize - entry.size < kSparseGap)
        return std::nullopt;
    return formattedBytes(entry.logicalSize) + " long, but it takes only " +
           formattedBytes(entry.size) + " on disk \u2014 that is what cleaning it frees.";
}

std::optional<std::string> ClutterScan::otherNamesNote(const FileEntry& entry)
{
    // The walk lists one name of a file; the others stay where they are and keep the file's
    // space in use, so the item promises none of it.
    if (entry.linkCount < 2)
        return std::nullopt;
    return FreedSpaceNote::forFile(entry.size, entry.linkCount);
}

std::int64_t ClutterScan::freedBytes(const FileEntry& entry)
{
    return entry.linkCount > 1 ? 0 : entry.size;
}

ScanItem ClutterScan::itemFor(const FileEntry& entry, ItemKind kind,
                              std::optional<std::string> detail)
{
    auto note = otherNamesNote(entry);
    if (!note && (kind == ItemKind::largeFile || kind == ItemKind::oldFile))
        note = sparseNote(entry);
    detail = FreedSpaceNote::joined(std::move(detail), std::move(note));
    ScanItem item;
    item.id = std::string(rawValue(kind)) + ":" + entry.path;
    item.path = entry.path;
    const auto name = std::filesystem::path(entry.path).filename().string();
    item.displayName = m_env.appNames.displayName(name);
    item.bytes = freedBytes(entry);
    item.kind = kind;
    item.isRemovable = true;
    item.detail = std::move(detail);
    m_session.remember(item.id, FoundRecord{entry.path,
                                            entry.device,
                                            entry.inode,
                                            {},
                                            kind,
                                            std::nullopt,
                                            false,
                                            entry.identityStamp});
    return item;
}

void ClutterScan::stream(const ScanItem& item, const std::string& categoryID, int& streamed)
{
    if (streamed >= kStreamCap)
        return;
    ++streamed;
    for (const auto& event : m_coalescer.record(item, categoryID))
        m_session.publish(event);
}

std::vector<ScanCategory> ClutterScan::run()
{
    auto announce = [&](std::string_view id, std::string title, ItemKind kind) {
        ScanCategory category;
        category.id = std::string(id);
        category.section = Section::clutter;
        category.title = std::move(title);
        category.iconName = std::string(symbolName(kind));
        category.status = CategoryStatus::scanning;
        m_session.publish(ScanEvent::categoryStarted(category));
        return category;
    };
    const auto cutoff = m_env.now() - kOldAge;
    auto large = announce(kLargeID, "Large Files (100 MB+)", ItemKind::largeFile);
    auto old = announce(kOldID, "Old Files (1 yr+)", ItemKind::oldFile);
    auto shots = announce(kScreenshotsID, "Screenshots", ItemKind::screenshot);
    auto duplicates = announce(kDuplicatesID, "Duplicates", ItemKind::duplicate);

    std::vector<FileEntry> all, largeFiles, oldFiles, screenshots;
    int largeStreamed = 0, oldStreamed = 0, shotsStreamed = 0;
    auto oldDetail = [&](const FileEntry& entry) {
        return "Last modified " + m_env.formatDate(*entry.modified);
    };
    // The thresholds compare the space the file takes on disk, the figure its item shows and
    // cleaning it frees: a sparse file of great length but few blocks is neither large nor old.
    auto isLarge = [](const FileEntry& entry) { return entry.size >= kLargeBytes; };
    auto isOld = [&](const FileEntry& entry) {
        return entry.size >= kOldBytes && entry.modified && *entry.modified < cutoff;
    };
    auto isScreenshot = [](const FileEntry& entry) {
        return isScreenshotName(std::filesystem::path(entry.path).filename().string());
    };

    const auto roots = resolvedRoots(m_env.roots);
    for (const auto& root : roots) {
        if (m_session.stopRequested())
            break;
        std::vector<std::string> inner;
        for (const auto& other : roots)
            if (other != root && isInsideOrEqual(other, root))
                inner.push_back(other);
        RootWalkContext context(m_session, std::move(inner));
        FileWalker(context).forEachFile(
            root, kMaxDepth, kMaxFilesPerRoot, [&](const FileEntry& entry) {
                all.push_back(entry);
                // Live, a file shows in the first category it belongs to; which one keeps it
                // is settled below, once the largest are known.
                bool streamed = false;
                if (isLarge(entry)) {
                    largeFiles.push_back(entry);
                    stream(itemFor(entry, ItemKind::largeFile, std::nullopt), large.id,
                           largeStreamed);
                    streamed = true;
                }
                if (isOld(entry)) {
                    oldFiles.push_back(entry);
                    if (!std::exchange(streamed, true))
                        stream(itemFor(entry, ItemKind::oldFile, oldDetail(entry)), old.id,
                               oldStreamed);
                }
                if (isScreenshot(entry)) {
                    screenshots.push_back(entry);
                    if (!std::exchange(streamed, true))
                        stream(itemFor(entry, ItemKind::screenshot, std::nullopt), shots.id,
                               shotsStreamed);
                }
                return true;
            });
    }

    // No byte counts twice: a file is listed in the first of its categories, in the order
    // large, old, screenshots, duplicates.
    std::set<std::string> listed;
    auto unlisted = [&listed](std::vector<FileEntry> entries) {
        std::erase_if(entries, [&](const FileEntry& e) { return listed.contains(e.path); });
        return entries;
    };
    for (const auto& entry : largestFirst(largeFiles, kKeptLargest)) {
        large.items.push_back(itemFor(entry, ItemKind::largeFile, std::nullopt));
        listed.insert(entry.path);
    }
    large = finish(std::move(large));
    for (const auto& entry : largestFirst(unlisted(std::move(oldFiles)), kKeptLargest)) {
        old.items.push_back(itemFor(entry, ItemKind::oldFile, oldDetail(entry)));
        listed.insert(entry.path);
    }
    old = finish(std::move(old));
    for (const auto& entry : unlisted(std::move(screenshots))) {
        shots.items.push_back(itemFor(entry, ItemKind::screenshot, std::nullopt));
        listed.insert(entry.path);
    }
    shots = finish(std::move(shots));

    if (!m_session.stopRequested()) {
        // The walked paths are real paths: the home is shortened as it really is too.
        char resolvedHome[PATH_MAX];
        const std::string home = ::realpath(m_session.home().c_str(), resolvedHome)
                                     ? std::string(resolvedHome)
                                     : m_session.home();
        for (const auto& set : DuplicateFinder(m_session).identicalSets(all)) {
            // Every copy is remembered, also those listed under another category: a clean
            // that would take all of them keeps one.
            std::vector<std::string> paths;
            for (const auto& entry : set)
                paths.push_back(entry.path);
            m_session.rememberIdenticalFiles(std::move(paths));
            const auto kept = HomePath::shortened(set.front().path, home);
            for (std::size_t k = 1; k < set.size(); ++k) {
                const auto& entry = set[k];
                // Copies are matched by their contents, but one is offered only when it takes
                // a duplicate's worth of space on disk: a sparse copy would free next to nothing.
                if (listed.contains(entry.path) || entry.size < DuplicateFinder::kMinimumBytes)
                    continue;
                duplicates.items.push_back(
                    itemFor(entry, ItemKind::duplicate,
                            "Verified duplicate \u2014 identical file contents. This copy is in " +
                                HomePath::folderOf(entry.path, home) + "; " + kept + " is kept."));
                for (const auto& event : m_coalescer.record(duplicates.items.back(), duplicates.id))
                    m_session.publish(event);
            }
        }
    }
    duplicates = finish(std::move(duplicates));

    std::vector<ScanCategory> out;
    for (auto* category : {&large, &old, &shots, &duplicates})
        if (!category->items.empty())
            out.push_back(std::move(*category));
    return out;
}

ScanCategory ClutterScan::finish(ScanCategory category)
{
    category.status = CategoryStatus::ready;
    m_session.finishCategory(category);
    return category;
}

} // namespace varnelle
