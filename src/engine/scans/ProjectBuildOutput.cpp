#include "engine/scans/ProjectBuildOutput.h"

#include "core/base/MonotonicClock.h"
#include "engine/scans/BuildOutputRules.h"
#include "engine/walk/PathOverlap.h"
#include "platform/DirectoryReader.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace varnelle {

using platform::DirectoryReader;
using platform::EntryDetail;

ProjectBuildOutput::ProjectBuildOutput(ScanSession& session, Environment environment)
    : m_session(session), m_walker(session), m_env(std::move(environment))
{
    if (!m_env.now)
        m_env.now = [] { return std::chrono::system_clock::now(); };
    if (!m_env.monotonicSeconds)
        m_env.monotonicSeconds = [] { return MonotonicClock::system().seconds(); };
    if (!m_env.canRemove)
        m_env.canRemove = [](const std::string& path) { return FileWalker::isDeletable(path); };
}

bool ProjectBuildOutput::looksLikeGradleProject(const std::string& folder)
{
    return std::any_of(BuildOutputRules::kProjectMarkers.begin(),
                       BuildOutputRules::kProjectMarkers.end(), [&](std::string_view marker) {
                           return DirectoryReader::status(
                                      FileWalker::join(folder, std::string(marker)))
                               .has_value();
                       });
}

std::vector<std::string> ProjectBuildOutput::searchRoots(std::vector<Report>& reports)
{
    std::vector<std::string> roots;
    auto reader = DirectoryReader::open(m_env.home, EntryDetail::typeOnly);
    if (!reader.isOpen())
        return roots;
    while (auto entry = reader.next()) {
        if (entry->isHidden() || BuildOutputRules::isExcludedTopLevel(entry->name))
            continue;
        // A linked folder is not a root: only real folders are searched.
        if (!entry->isDirectory())
            continue;
        const auto path = FileWalker::join(m_env.home, entry->name);
        if (PathOverlap::isAtOrUnderAny(path, m_env.excludedFolders))
            continue;
        if (auto reason = m_session.exclusion(path)) {
            reports.emplace_back(path, *reason);
            continue;
        }
        roots.push_back(path);
    }
    return roots;
}

std::vector<std::string> ProjectBuildOutput::buildOutputDirectories(const std::string& root,
                                                                    double deadline,
                                                                    std::vector<Report>& reports)
{
    std::vector<std::string> found;
    if (auto reason = m_session.descentExclusion(root, 0)) {
        reports.emplace_back(root, *reason);
        return found;
    }
    // Names and types are enough here; only folders are looked at more closely.
    auto rootReader = DirectoryReader::open(root, EntryDetail::typeOnly);
    if (!rootReader.isOpen())
        return found;

    struct Frame {
        DirectoryReader reader;
        std::string path;
        int depth;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{std::move(rootReader), root, 0});
    int number = 0;
    const std::string goModules = FileWalker::join(m_env.home, "go/pkg");
    while (!stack.empty()) {
        Frame& frame = stack.back();
        auto entry = frame.reader.next();
        if (!entry) {
            stack.pop_back();
            continue;
        }
        ++number;
        if (number % 256 == 0 && m_env.monotonicSeconds() > deadline)
            return found;
        if (number > kMaxEntriesPerRoot)
            return found;
        if (BuildOutputRules::isNeverDescend(entry->name))
            continue;
        const int depth = frame.depth + 1;
        std::string path = FileWalker::join(frame.path, entry->name);
        if (auto reason = m_session.pathExclusion(path)) {
            // Of the exclusions by path alone, a media library is reported; the rest are silent.
            if (*reason == ScanScope::Exclusion::mediaLibrary)
                reports.emplace_back(path, *reason);
            continue;
        }
        m_session.progress(path);
        if (m_session.stopRequested())
            return found;
        if (depth > kMaxDepth)
            continue;
        if (!entry->isDirectory())
            continue;
        const auto status = DirectoryReader::statusAt(frame.reader.fd(), entry->name);
        if (!status || !status->isDirectory() || status->isMountPoint ||
            status->device != frame.reader.self().device)
            continue;
        // Read-only copies of downloaded Go modules are nobody's project.
        if (path == goModules)
            continue;
        // Its folder is in scope (the root was checked, and each folder below it before it was
        // entered), so the check needs only its name and its device, which its status gave:
        // nothing is read again by path for each of the many folders a search passes.
        if (auto reason = m_session.exclusionOnDevice(path, status->device)) {
            reports.emplace_back(std::move(path), *reason);
            continue;
        }
        if (auto reason = m_session.descentExclusion(path, depth)) {
            reports.emplace_back(std::move(path), *reason);
            continue;
        }
        if (BuildOutputRules::isOutputName(entry->name) ||
            (entry->name == "build" && looksLikeGradleProject(frame.path))) {
            found.push_back(std::move(path));
            continue;
        }
        auto sub = frame.reader.openChild(*status);
        if (sub.isOpen())
            stack.push_back(Frame{std::move(sub), std::move(path), depth});
    }
    return found;
}

void ProjectBuildOutput::search()
{
    Search search;
    const double deadline = m_env.monotonicSeconds() + kBudgetSeconds;
    for (auto& root : searchRoots(search.rootReports)) {
        if (m_env.monotonicSeconds() > deadline)
            break;
        if (!DirectoryReader::status(root))
            continue;
        Searched searched;
        searched.folders = buildOutputDirectories(root, deadline, searched.reports);
        searched.root = std::move(root);
        search.roots.push_back(std::move(searched));
    }
    m_search = std::move(search);
}

std::vector<ScanItem> ProjectBuildOutput::items(const ScanSession::Emit& emit)
{
    if (!m_search)
        search();
    const auto search = std::move(*m_search);
    m_search.reset();
    auto report = [&](const std::vector<Report>& reports) {
        for (const auto& [path, reason] : reports)
            m_session.reportSkip(path, reason);
    };
    report(search.rootReports);
    std::vector<ScanItem> items;
    std::set<std::string> seen;
    for (const auto& [root, folders, reports] : search.roots) {
        report(reports);
        for (const auto& folder : folders) {
            if (!seen.insert(folder).second)
                continue;
            if (!FileWalker::isStale(folder, m_env.now()))
                continue;
            const auto bytes = m_walker.directorySize(folder, kMaxDepth, 40'000);
            if (bytes < kMinimumBytes)
                continue;
            const std::filesystem::path p(folder);
            ScanItem item;
            item.id = "buildout:" + folder;
            item.path = folder;
            item.displayName = p.filename().string();
            item.bytes = bytes;
            item.kind = ItemKind::devJunk;
            item.isSelectedByDefault = true;
            item.isRemovable = m_env.canRemove(folder);
            item.detail = BuildOutputRules::detail(p.filename().string(),
                                                   p.parent_path().filename().string());
            auto status = DirectoryReader::status(folder);
            m_session.remember(item.id, FoundRecord{folder, status ? status->device : 0,
                                                    status ? status->inode : 0, root,
                                                    ItemKind::devJunk, std::nullopt, false,
                                                    status ? status->identityStamp() : 0});
            items.push_back(item);
            emit(items.back());
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
    return items;
}

} // namespace varnelle
