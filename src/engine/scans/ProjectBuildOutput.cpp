#include "engine/scans/ProjectBuildOutput.h"

#include "core/base/MonotonicClock.h"
#include "engine/scans/BuildOutputRules.h"
#include "engine/scans/FreedSpaceNote.h"
#include "engine/walk/PathOverlap.h"
#include "platform/DirectoryReader.h"

#include "platform/Processors.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace varnelle {

using platform::DirectoryReader;
using platform::EntryDetail;

ProjectBuildOutput::ProjectBuildOutput(ScanSession& session, Environment environment)
    : m_session(session), m_walker(session, FileWalker::LinkedFiles::countFreed),
      m_env(std::move(environment))
{
    if (!m_env.now)
        m_env.now = [] { return std::chrono::system_clock::now(); };
    if (!m_env.monotonicSeconds)
        m_env.monotonicSeconds = [] { return MonotonicClock::system().seconds(); };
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

namespace {

struct Frame {
    DirectoryReader reader;
    std::string path;
    int depth; // below the search root
};

// Folders this deep below a search root are searched on helper threads when there are any.
constexpr int kSplitDepth = 2;
constexpr unsigned kMaxSearchThreads = 4;

// What a walk below one folder met: how many entries it counted (one past the cap when the cap
// ended it), and the build output folders found, the skips to report and the folders handed
// aside, each with the number of the entry that gave it.
struct Walked {
    int entries = 0;
    std::vector<std::pair<int, std::string>> found;
    std::vector<std::pair<int, std::pair<std::string, ScanScope::Exclusion>>> reports;
    std::vector<std::pair<int, std::size_t>> asides;
};

// How a walk checks what it meets: on the scan's own thread through the session, reporting
// progress; on a helper from the session's thread-safe checks and the verdict on the root's
// volume, which every folder of the walk shares (the walk never leaves the root's device).
struct WalkChecks {
    ScanSession& session;
    std::string goModules;
    std::function<double()> clock;
    double deadline = 0;
    std::optional<ScanScope::Probe> volume; // set on a helper
};

// Walks below an open folder, numbering the entries it meets from 1 and ending past `cap` of
// them. `aside`, when set, takes each folder met at kSplitDepth instead of walking it here,
// and returns its place in the list of folders handed aside.
void walkBelow(Frame start, int cap, const WalkChecks& checks, Walked& out,
               const std::function<std::size_t(Frame)>& aside)
{
    auto& session = checks.session;
    const bool own = !checks.volume;
    std::vector<Frame> stack;
    stack.push_back(std::move(start));
    int number = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        auto entry = frame.reader.next();
        if (!entry) {
            stack.pop_back();
            continue;
        }
        ++number;
        out.entries = number;
        if (number % 256 == 0 && checks.clock() > checks.deadline)
            return;
        if (number > cap)
            return;
        if (BuildOutputRules::isNeverDescend(entry->name))
            continue;
        const int depth = frame.depth + 1;
        std::string path = FileWalker::join(frame.path, entry->name);
        if (auto reason = session.pathExclusion(path)) {
            // Of the exclusions by path alone, a media library is reported; the rest are silent.
            if (*reason == ScanScope::Exclusion::mediaLibrary)
                out.reports.push_back({number, {path, *reason}});
            continue;
        }
        if (own)
            session.progress(path);
        if (session.stopRequested())
            return;
        if (depth > ProjectBuildOutput::kMaxDepth)
            continue;
        if (!entry->isDirectory())
            continue;
        const auto status = DirectoryReader::statusAt(frame.reader.fd(), entry->name);
        if (!status || !status->isDirectory() || status->isMountPoint ||
            status->device != frame.reader.self().device)
            continue;
        // Read-only copies of downloaded Go modules are nobody's project.
        if (path == checks.goModules)
            continue;
        // Its folder is in scope (the root was checked, and each folder below it before it was
        // entered), so the check needs only its name and its device, which its status gave:
        // nothing is read again by path for each of the many folders a search passes.
        const auto excluded = own ? session.exclusionOnDevice(path, status->device)
                                  : session.volumeExclusion(path, *checks.volume);
        if (excluded) {
            out.reports.push_back({number, {std::move(path), *excluded}});
            continue;
        }
        if (auto reason = session.descentExclusion(path, depth)) {
            out.reports.push_back({number, {std::move(path), *reason}});
            continue;
        }
        if (BuildOutputRules::isOutputName(entry->name) ||
            (entry->name == "build" && ProjectBuildOutput::looksLikeGradleProject(frame.path))) {
            out.found.push_back({number, std::move(path)});
            continue;
        }
        auto sub = frame.reader.openChild(*status);
        if (!sub.isOpen())
            continue;
        if (aside && depth == kSplitDepth) {
            out.asides.push_back({number, aside(Frame{std::move(sub), std::move(path), depth})});
            continue;
        }
        stack.push_back(Frame{std::move(sub), std::move(path), depth});
    }
}

// A folder handed aside, as it was when the search met it.
struct AsideFolder {
    std::string path;
    int depth;
    std::uint64_t device;
    std::uint64_t inode;

    explicit AsideFolder(const Frame& frame)
        : path(frame.path), depth(frame.depth), device(frame.reader.self().device),
          inode(frame.reader.self().inode)
    {
    }

    // The folder opened again from its start, if it is still the one met; no descriptor is
    // held for it in between, as a search may hand aside thousands.
    std::optional<Frame> open() const
    {
        auto reader = DirectoryReader::open(path, EntryDetail::typeOnly);
        if (!reader.isOpen() || reader.self().device != device || reader.self().inode != inode)
            return std::nullopt;
        return Frame{std::move(reader), path, depth};
    }
};

// Folders handed aside by a search and walked on a few helper threads.
class AsideWalks {
public:
    AsideWalks(const WalkChecks& checks, unsigned threads) : m_checks(checks)
    {
        for (unsigned t = 0; t < threads; ++t)
            m_threads.emplace_back([this] { work(); });
    }
    ~AsideWalks()
    {
        {
            std::lock_guard lock(m_lock);
            m_closed = true;
            m_queue.clear();
        }
        m_ready.notify_all();
        m_threads.clear(); // joins
    }
    AsideWalks(const AsideWalks&) = delete;
    AsideWalks& operator=(const AsideWalks&) = delete;

    std::size_t add(const Frame& frame)
    {
        std::lock_guard lock(m_lock);
        m_tasks.push_back(Task{AsideFolder(frame), {}, false, {}});
        m_queue.push_back(m_tasks.size() - 1);
        m_ready.notify_one();
        return m_tasks.size() - 1;
    }

    const AsideFolder& folder(std::size_t index)
    {
        std::lock_guard lock(m_lock);
        return m_tasks[index].folder;
    }

    // The walk of a folder handed aside, once done.
    const Walked& result(std::size_t index)
    {
        std::unique_lock lock(m_lock);
        m_done.wait(lock, [&] { return m_tasks[index].done; });
        if (m_tasks[index].error)
            std::rethrow_exception(m_tasks[index].error);
        return m_tasks[index].walked;
    }

private:
    struct Task {
        AsideFolder folder;
        Walked walked;
        bool done;
        std::exception_ptr error;
    };

    void work()
    {
        for (;;) {
            std::unique_lock lock(m_lock);
            m_ready.wait(lock, [&] { return m_closed || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            auto& task = m_tasks[m_queue.front()];
            m_queue.pop_front();
            lock.unlock();
            Walked walked;
            std::exception_ptr error;
            try {
                // A folder's own walk can count no more than a search root may.
                if (auto start = task.folder.open())
                    walkBelow(std::move(*start), ProjectBuildOutput::kMaxEntriesPerRoot, m_checks,
                              walked, {});
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            task.walked = std::move(walked);
            task.error = error;
            task.done = true;
            m_done.notify_all();
        }
    }

    const WalkChecks& m_checks;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::condition_variable m_done;
    std::deque<Task> m_tasks; // a deque: a task stays where it is while others are added
    std::deque<std::size_t> m_queue;
    bool m_closed = false;
    std::vector<std::jthread> m_threads; // last, so the helpers stop before the rest goes
};

} // namespace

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
    WalkChecks checks{m_session, FileWalker::join(m_env.home, "go/pkg"), m_env.monotonicSeconds,
                      deadline, std::nullopt};

    // With processors to spare, and on a local disk, where no open can hang, the folders a few
    // levels down are searched on helper threads while this thread walks the levels above them.
    const unsigned processors = platform::usableProcessors();
    const unsigned helpers = std::min(kMaxSearchThreads, processors > 0 ? processors - 1 : 0);
    if (helpers < 1 || !m_session.opensAtOnce(root)) {
        Walked walked;
        walkBelow(Frame{std::move(rootReader), root, 0}, kMaxEntriesPerRoot, checks, walked, {});
        for (auto& [number, path] : walked.found)
            found.push_back(std::move(path));
        for (auto& [number, report] : walked.reports)
            reports.push_back(std::move(report));
        return found;
    }
    WalkChecks aside = checks;
    aside.volume = m_session.probe(root, rootReader.self().device);
    AsideWalks walks(aside, helpers);
    Walked top;
    walkBelow(Frame{std::move(rootReader), root, 0}, kMaxEntriesPerRoot, checks, top,
              [&](Frame frame) { return walks.add(frame); });

    // The results in the order one walk would have met them: the entries of a folder handed
    // aside come right after the entry of the folder itself. The entry cap counts them all;
    // where it falls inside a folder handed aside, that folder is walked again here for what
    // the cap leaves of it.
    const int cap = kMaxEntriesPerRoot;
    int before = 0; // entries of the folders handed aside so far
    std::size_t nextFound = 0, nextReport = 0;
    const auto takeTopUpTo = [&](int number) {
        for (; nextFound < top.found.size() && top.found[nextFound].first <= number; ++nextFound)
            found.push_back(std::move(top.found[nextFound].second));
        for (; nextReport < top.reports.size() && top.reports[nextReport].first <= number;
             ++nextReport)
            reports.push_back(std::move(top.reports[nextReport].second));
    };
    for (std::size_t a = 0;; ++a) {
        const int upTo = a < top.asides.size() ? top.asides[a].first : top.entries;
        if (upTo + before > cap) {
            takeTopUpTo(cap - before);
            return found;
        }
        takeTopUpTo(upTo);
        if (a >= top.asides.size())
            return found;
        const auto& walked = walks.result(top.asides[a].second);
        const int at = upTo + before; // the number of the folder's own entry
        if (at + walked.entries <= cap) {
            for (const auto& [number, path] : walked.found)
                found.push_back(path);
            for (const auto& [number, report] : walked.reports)
                reports.push_back(report);
            before += walked.entries;
            continue;
        }
        Walked rest;
        if (auto start = walks.folder(top.asides[a].second).open())
            walkBelow(std::move(*start), cap - at, checks, rest, {});
        for (auto& [number, path] : rest.found)
            found.push_back(std::move(path));
        for (auto& [number, report] : rest.reports)
            reports.push_back(std::move(report));
        return found;
    }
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

std::vector<ScanItem> ProjectBuildOutput::items(const ScanSession::Emit& announce)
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
            const auto bytes = m_walker.directorySize(folder);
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
            item.isRemovable = m_env.removal.allows(folder);
            const auto kept = m_walker.keptByOtherNames();
            item.detail = FreedSpaceNote::joined(
                BuildOutputRules::detail(p.filename().string(),
                                         p.parent_path().filename().string()),
                kept > 0 ? std::optional(FreedSpaceNote::forFolder(bytes, kept)) : std::nullopt);
            auto status = DirectoryReader::status(folder);
            m_session.remember(item.id, FoundRecord{folder, status ? status->device : 0,
                                                    status ? status->inode : 0, root,
                                                    ItemKind::devJunk, std::nullopt, false,
                                                    status ? status->identityStamp() : 0});
            items.push_back(item);
            announce(items.back());
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
    return items;
}

} // namespace varnelle
