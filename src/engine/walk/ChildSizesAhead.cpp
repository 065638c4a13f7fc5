#include "engine/walk/ChildSizesAhead.h"

#include "engine/walk/DetachedWalkContext.h"
#include "platform/Processors.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

namespace varnelle {

using platform::DirectoryEntry;
using platform::DirectoryReader;
using platform::EntryDetail;

namespace {

constexpr unsigned kMaxSizingThreads = 4;

} // namespace

ChildSizesAhead::ChildSizesAhead(WalkScope& session, const std::vector<Folder>& folders)
    : m_session(session)
{
    // The scan's own thread has work of its own meanwhile: the helpers take the other
    // processors. On one processor the scan sizes each child itself, as it always did.
    const unsigned processors = platform::usableProcessors();
    const unsigned helpers = std::min(kMaxSizingThreads, processors > 0 ? processors - 1 : 0);
    if (helpers < 1)
        return;
    for (const auto& folder : folders) {
        if (session.stopRequested())
            return;
        // Whatever forEachChild would not list, or could wait on, is left to it.
        if (session.exclusion(folder.path, std::nullopt) || !session.opensAtOnce(folder.path))
            continue;
        auto reader = DirectoryReader::open(folder.path, EntryDetail::status);
        if (!reader.isOpen())
            continue;
        std::vector<DirectoryEntry> children;
        while (auto entry = reader.next())
            children.push_back(std::move(*entry));
        const auto device = reader.self().device;
        const std::size_t index = m_readers.size();
        for (auto& child : children) {
            // Files are sized from their listing and links not at all: only folders on the
            // listed folder's own volume are worth a helper.
            if (!child.hasStatus || child.isSymlink() || !child.isDirectory() ||
                child.isMountPoint || child.device != device)
                continue;
            auto path = FileWalker::join(folder.path, child.name);
            if (folder.skip && folder.skip(child.name, path))
                continue;
            if (session.pathExclusion(path) || m_byPath.contains(path))
                continue;
            auto job = std::make_unique<Job>();
            job->folder = index;
            job->child = std::move(child);
            job->path = path;
            m_byPath.emplace(std::move(path), m_jobs.size());
            m_jobs.push_back(std::move(job));
        }
        m_readers.push_back(std::move(reader));
    }
    if (m_jobs.size() < 2)
        return;
    const auto threads = std::min<std::size_t>(helpers, m_jobs.size());
    for (std::size_t t = 0; t < threads; ++t)
        m_threads.emplace_back([this] { work(); });
}

ChildSizesAhead::~ChildSizesAhead()
{
    m_halt.store(true);
    m_threads.clear(); // joins
}

void ChildSizesAhead::work()
{
    for (;;) {
        const std::size_t next = m_next.fetch_add(1);
        if (next >= m_jobs.size() || m_halt.load() || m_session.stopRequested())
            return;
        auto& job = *m_jobs[next];
        int waiting = 0;
        if (!job.state.compare_exchange_strong(waiting, 1))
            continue; // taken by the scan itself
        size(job, [this](const std::string& path) { m_where.set(path); });
        {
            std::lock_guard lock(m_lock);
            job.state.store(2);
        }
        m_done.notify_all();
    }
}

void ChildSizesAhead::size(Job& job, const Progress& progress)
{
    try {
        DetachedWalkContext context(m_session, job.result.linked, job.result.libraries, progress);
        FileWalker walker(context, FileWalker::LinkedFiles::countFreed);
        job.result.bytes = walker.entrySize(m_readers[job.folder], job.child, job.path);
        job.result.keptByOtherNames = walker.keptByOtherNames();
    } catch (...) {
        job.result.error = std::current_exception();
    }
}

std::optional<ChildSizesAhead::Measurement> ChildSizesAhead::take(const std::string& folder,
                                                                  const DirectoryEntry& child,
                                                                  const Progress& progress)
{
    const auto found = m_byPath.find(FileWalker::join(folder, child.name));
    if (found == m_byPath.end())
        return std::nullopt;
    auto& job = *m_jobs[found->second];
    m_byPath.erase(found);
    // Replaced since it was planned: the scan sizes what it lists now.
    if (job.child.device != child.device || job.child.inode != child.inode)
        return std::nullopt;
    int waiting = 0;
    if (job.state.compare_exchange_strong(waiting, 1)) {
        size(job, progress);
        job.state.store(2);
    } else {
        // A whole child can take a while: where the helpers are is told meanwhile.
        std::unique_lock lock(m_lock);
        while (!m_done.wait_for(lock, std::chrono::milliseconds(100),
                                [&] { return job.state.load() == 2; })) {
            lock.unlock();
            if (auto where = m_where.take(); where && progress)
                progress(*where);
            lock.lock();
        }
    }
    return std::move(job.result);
}

} // namespace varnelle
