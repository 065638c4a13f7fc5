#include "platform/ProcessFileCache.h"

#include "platform/PidFd.h"
#include "platform/SystemError.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <unordered_set>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

// The whole file from its start, in one read: the kernel makes a /proc record whole.
template <std::size_t N>
std::optional<std::string_view> readFromStart(int fd, std::array<char, N>& buffer)
{
    const auto got = retryOnInterrupt([&] { return ::pread(fd, buffer.data(), N, 0); });
    if (got <= 0)
        return std::nullopt;
    return std::string_view(buffer.data(), static_cast<std::size_t>(got));
}

} // namespace

ProcessFileCache::ProcessFileCache(ProcFs proc, std::size_t handleLimit)
    : m_proc(std::move(proc)), m_limit(handleLimit)
{
    const int fd = retryOnInterrupt(
        [&] { return ::open(m_proc.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    struct statfs info {};
    const bool kernelProc = fd >= 0 && ::fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
    if (kernelProc && m_limit > 0)
        m_procFd = fd;
    // The last pid in loadavg is of the reader's pid namespace: it tells of new processes in
    // this /proc only when "self" there is this process. (Ended processes leave the listing
    // through read, so only a cache that reads through its handles keeps one.)
    if (m_procFd >= 0) {
        char self[32] = {};
        const auto length = ::readlinkat(fd, "self", self, sizeof self - 1);
        if (length > 0 &&
            std::string_view(self, static_cast<std::size_t>(length)) == std::to_string(::getpid()))
            m_loadavgFd =
                retryOnInterrupt([&] { return ::openat(fd, "loadavg", O_RDONLY | O_CLOEXEC); });
    }
    if (fd >= 0 && fd != m_procFd)
        ::close(fd);
}

ProcessFileCache::~ProcessFileCache()
{
    for (auto& [pid, handles] : m_handles)
        close(handles);
    if (m_procFd >= 0)
        ::close(m_procFd);
    if (m_loadavgFd >= 0)
        ::close(m_loadavgFd);
}

std::optional<std::int64_t> ProcessFileCache::lastPid() const
{
    // "0.52 0.58 0.59 2/190 11269": the fifth field.
    std::array<char, 128> buffer;
    const auto text = readFromStart(m_loadavgFd, buffer);
    return text ? parseInt64(nthWord(*text, 4)) : std::nullopt;
}

std::vector<pid_t> ProcessFileCache::processIDs()
{
    if (m_loadavgFd < 0)
        return m_proc.processIDs();
    // Read before listing: a process made while the listing is taken changes it again, and
    // the next call lists anew.
    const auto last = lastPid();
    std::lock_guard lock(m_lock);
    if (last && m_listedAfter == last)
        return m_listed;
    m_listed = m_proc.processIDs();
    m_listedAfter = last;
    return m_listed;
}

std::size_t ProcessFileCache::defaultHandleLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 256;
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur / 4, 4096));
}

std::uint64_t ProcessFileCache::statReadCount() const
{
    std::lock_guard lock(m_lock);
    return m_statReads;
}

std::uint64_t ProcessFileCache::ownerLookupCount() const
{
    std::lock_guard lock(m_lock);
    return m_ownerLookups;
}

std::uint64_t ProcessFileCache::stillReadingCount() const
{
    std::lock_guard lock(m_lock);
    return m_stillReadings;
}

std::uint64_t ProcessFileCache::statmReadCount() const
{
    std::lock_guard lock(m_lock);
    return m_statmReads;
}

std::vector<int> ProcessFileCache::descriptors() const
{
    std::vector<int> out;
    std::lock_guard lock(m_lock);
    out.reserve(m_open + 2);
    for (const int fd : {m_procFd, m_loadavgFd})
        if (fd >= 0)
            out.push_back(fd);
    for (const auto& [pid, handles] : m_handles)
        for (const int fd : {handles.stat, handles.schedstat, handles.statm, handles.process})
            if (fd >= 0)
                out.push_back(fd);
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t ProcessFileCache::handleCount() const
{
    std::lock_guard lock(m_lock);
    return m_open;
}

int ProcessFileCache::openFile(pid_t pid, const char* name)
{
    const auto relative = std::to_string(pid) + "/" + name;
    return retryOnInterrupt(
        [&] { return ::openat(m_procFd, relative.c_str(), O_RDONLY | O_CLOEXEC); });
}

void ProcessFileCache::close(Handles& handles)
{
    for (int* fd : {&handles.stat, &handles.schedstat, &handles.statm, &handles.process})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
            --m_open;
        }
}

std::optional<std::string_view> ProcessFileCache::readSmallFile(pid_t pid, int& handle,
                                                                const char* name,
                                                                std::array<char, 512>& buffer)
{
    int fd = handle;
    bool temporary = false;
    if (fd < 0) {
        fd = openFile(pid, name);
        if (fd >= 0 && m_open < m_limit) {
            handle = fd;
            ++m_open;
        } else {
            temporary = fd >= 0;
        }
    }
    std::optional<std::string_view> text;
    if (fd >= 0)
        text = readFromStart(fd, buffer);
    if (temporary)
        ::close(fd);
    return text;
}

std::optional<ProcessReading> ProcessFileCache::readKept(pid_t pid, Handles& handles,
                                                         ProcFs::Detail detail)
{
    // A reading of the owner and runs reads schedstat first. A process that has not run since
    // the stat line kept with it was read (the same run time and run count) has the same line
    // still, in every field but those others may change while it sleeps (its parent, priority,
    // resident size and pending signals), which such a reading does not promise: that line is
    // given again without the kernel building it anew. Whose schedstat is worth reading is
    // known from the last stat line; at the first reading it is opened on trust, and closed
    // again for a kernel thread or a threaded process, so the very next pass over a sleeper
    // already gives its line again.
    std::optional<std::string_view> earlyRuns;
    std::array<char, 512> runsBuffer;
    if (detail == ProcFs::Detail::ownerAndRuns && (!handles.statRead || handles.single))
        earlyRuns = readSmallFile(pid, handles.schedstat, "schedstat", runsBuffer);
    if (earlyRuns && handles.still &&
        ProcFs::parseSchedstatRuns(*earlyRuns) == handles.still->runs) {
        ProcessReading out{handles.still->stat, std::nullopt, std::nullopt,
                           std::nullopt,        std::nullopt, std::nullopt};
        out.schedRuntimeNanoseconds = ProcFs::parseSchedstat(*earlyRuns);
        const auto runs = handles.still->runs;
        out.schedRuns = runs;
        ++m_stillReadings;
        return withOwner(pid, handles, std::move(out), runs, false);
    }

    std::array<char, 4096> statBuffer;
    const auto statText = readFromStart(handles.stat, statBuffer);
    if (!statText)
        return std::nullopt;
    auto stat = ProcFs::parseStat(*statText);
    if (!stat)
        return std::nullopt;
    ProcessReading out{std::move(*stat), std::nullopt, std::nullopt,
                       std::nullopt,     std::nullopt, std::nullopt};
    // Most of a machine's processes are kernel threads. Their clock ticks measure their
    // processor use well enough, and their owner never changes: their scheduler statistics,
    // a file each on every sample, are not read. Nor is their statm: a kernel thread has no
    // memory of its own, its statm is all zeros.
    const bool kernelThread = out.stat.isKernelThread();
    std::optional<std::pair<std::uint64_t, std::uint64_t>> runs;
    const bool single = out.stat.threadCount == 1 && !kernelThread;
    handles.statRead = true;
    handles.single = single;
    if (!single && detail == ProcFs::Detail::ownerAndRuns && handles.schedstat >= 0) {
        ::close(handles.schedstat);
        handles.schedstat = -1;
        --m_open;
    }
    if (detail != ProcFs::Detail::owner && single) {
        std::array<char, 512> buffer;
        // Kept for a reading of the owner and runs too: the network page's pass over every
        // process comes back to the same sleepers every time, and opening and closing their
        // schedstat cost about as much as building their stat lines. The handles it adds are
        // passed over when this process lists its own files.
        if (const auto text = earlyRuns
                                  ? earlyRuns
                                  : readSmallFile(pid, handles.schedstat, "schedstat", buffer)) {
            out.schedRuntimeNanoseconds = ProcFs::parseSchedstat(*text);
            runs = ProcFs::parseSchedstatRuns(*text);
            out.schedRuns = runs;
        }
    }
    // Kept only when the run counts were read before the line: a run between the two would
    // otherwise be counted in them without showing in the line. A kernel without scheduler
    // statistics prints zeros there, which say nothing.
    if (earlyRuns && single && runs && runs->first > 0 && out.stat.state != 'R')
        handles.still = Handles::Still{out.stat, *runs};
    else if (detail == ProcFs::Detail::ownerAndRuns)
        handles.still.reset();
    if (detail == ProcFs::Detail::full && !kernelThread) {
        // Memory changes by the process's own running (its page faults and frees) or by the
        // kernel taking pages back, and either moves its stat line: its time or state, or the
        // resident estimate the line carries. A line the same as the one read with the last
        // statm, and for a single-threaded process the same run count (so it has not run at
        // all since), leaves those figures standing unless it is running now: most of a
        // machine's processes sleep through most samples. (Pages the kernel takes back a few at
        // a time, or a threaded process that ran for less than a clock tick, may move the
        // figures by less than the estimate shows, until the line next changes.)
        if (handles.memory && out.stat.state != 'R' && handles.memory->stat == out.stat &&
            handles.memory->runs == runs) {
            out.statmResidentPages = handles.memory->residentPages;
            out.statmSharedPages = handles.memory->sharedPages;
        } else {
            std::array<char, 512> buffer;
            ++m_statmReads;
            if (const auto text = readSmallFile(pid, handles.statm, "statm", buffer)) {
                out.statmResidentPages = ProcFs::parseStatm(*text);
                out.statmSharedPages = ProcFs::parseStatmShared(*text);
            }
            if (out.statmResidentPages)
                handles.memory =
                    Handles::Memory{out.stat, runs, out.statmResidentPages, out.statmSharedPages};
            else
                handles.memory.reset();
        }
    }
    if (detail == ProcFs::Detail::timesOnly)
        return out;
    return withOwner(pid, handles, std::move(out), runs, kernelThread);
}

ProcessReading
ProcessFileCache::withOwner(pid_t pid, Handles& handles, ProcessReading out,
                            std::optional<std::pair<std::uint64_t, std::uint64_t>> runs,
                            bool kernelThread)
{
    // Nor does a kernel thread change its ids, however often it runs (and nobody may stop one,
    // whoever owns it): its owner is looked up once.
    if (kernelThread && handles.owner && handles.startTicks == out.stat.startTicks) {
        out.uid = handles.owner->uid;
        return out;
    }
    // A single-threaded process that is not running now and has not run since the last
    // lookup (same run time, same run count) cannot have changed its ids: only a thread
    // changes its own. Otherwise the directory is looked up afresh (a kept handle's owner is
    // the one of its opening). A kernel without scheduler statistics prints zeros there,
    // which say nothing.
    if (runs && runs->first > 0 && out.stat.state != 'R' && handles.owner &&
        handles.owner->runs == *runs && handles.startTicks == out.stat.startTicks) {
        out.uid = handles.owner->uid;
        return out;
    }
    ++m_ownerLookups;
    out.uid = m_proc.realUid(pid, out.stat.startTicks);
    if ((runs || kernelThread) && out.uid)
        handles.owner =
            Handles::Owner{*out.uid, runs.value_or(std::pair<std::uint64_t, std::uint64_t>{})};
    else
        handles.owner.reset();
    return out;
}

std::optional<ProcessReading> ProcessFileCache::read(pid_t pid, ProcFs::Detail detail)
{
    std::lock_guard lock(m_lock);
    ++m_statReads;
    if (m_procFd < 0)
        return m_proc.readProcess(pid, detail);
    auto reading = readLocked(pid, detail);
    // A process that cannot be read has ended: the kept listing lets it go.
    if (!reading)
        if (const auto listed = std::lower_bound(m_listed.begin(), m_listed.end(), pid);
            listed != m_listed.end() && *listed == pid)
            m_listed.erase(listed);
    return reading;
}

std::vector<bool>
ProcessFileCache::stillRun(const std::vector<std::pair<pid_t, std::uint64_t>>& processes)
{
    std::vector<bool> out(processes.size(), false);
    if (m_procFd < 0)
        return out;
    std::lock_guard lock(m_lock);
    std::vector<pollfd> polled;
    std::vector<std::size_t> polledAt;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const auto [pid, startTicks] = processes[i];
        const auto it = m_handles.find(pid);
        if (it == m_handles.end() || it->second.startTicks != startTicks)
            continue;
        if (it->second.process < 0) {
            out[i] = stillRunsLocked(pid, it->second);
            if (!out[i] || it->second.process < 0)
                continue;
        }
        polled.push_back(pollfd{it->second.process, POLLIN, 0});
        polledAt.push_back(i);
    }
    if (polled.empty())
        return out;
    if (retryOnInterrupt([&] { return ::poll(polled.data(), polled.size(), 0); }) < 0) {
        for (const auto i : polledAt)
            if (const auto it = m_handles.find(processes[i].first); it != m_handles.end())
                out[i] = stillRunsLocked(processes[i].first, it->second);
        return out;
    }
    for (std::size_t k = 0; k < polled.size(); ++k) {
        const auto i = polledAt[k];
        out[i] = polled[k].revents == 0;
        if (!out[i])
            forget(processes[i].first);
    }
    return out;
}

bool ProcessFileCache::stillRunsLocked(pid_t pid, Handles& handles)
{
    // A handle opened now is of whatever process holds the pid now: it is the one read before
    // only when that one's kept stat still reads after the opening. Past the limit, or where
    // the kernel gives no process handles, that stat alone tells, each time.
    int opened = -1;
    if (handles.process < 0 && m_open < m_limit && m_processHandles) {
        int error = 0;
        if (auto handle = PidFd::open(pid, &error))
            opened = handle->release();
        else if (error == ENOSYS || error == EPERM || error == EACCES)
            m_processHandles = false; // no such call here, or not allowed
    }
    std::array<char, 4096> statBuffer;
    ++m_statReads;
    if (readFromStart(handles.stat, statBuffer)) {
        if (opened >= 0) {
            handles.process = opened;
            ++m_open;
        }
        return true;
    }
    if (opened >= 0)
        ::close(opened);
    forget(pid);
    return false;
}

void ProcessFileCache::forget(pid_t pid)
{
    if (const auto it = m_handles.find(pid); it != m_handles.end()) {
        close(it->second);
        m_handles.erase(it);
    }
    if (const auto listed = std::lower_bound(m_listed.begin(), m_listed.end(), pid);
        listed != m_listed.end() && *listed == pid)
        m_listed.erase(listed);
}

std::optional<ProcessReading> ProcessFileCache::readLocked(pid_t pid, ProcFs::Detail detail)
{
    auto it = m_handles.find(pid);
    if (it != m_handles.end()) {
        // The kernel fails a read through a handle of a process that is gone; the start time
        // is compared as well, so the handles serve only the process they were opened for.
        if (auto reading = readKept(pid, it->second, detail);
            reading && reading->stat.startTicks == it->second.startTicks)
            return reading;
        // The process the handles were opened for is gone; the pid may name another now.
        close(it->second);
        m_handles.erase(it);
    }
    if (m_open >= m_limit)
        return m_proc.readProcess(pid, detail);
    const int fd = openFile(pid, "stat");
    if (fd < 0)
        return std::nullopt;
    Handles handles;
    handles.stat = fd;
    ++m_open;
    auto reading = readKept(pid, handles, detail);
    if (reading) {
        handles.startTicks = reading->stat.startTicks;
        m_handles.emplace(pid, handles);
    } else
        close(handles);
    return reading;
}

void ProcessFileCache::retainOnly(const std::vector<pid_t>& listed)
{
    if (m_procFd < 0)
        return;
    // A listing comes in pid order (ProcFs::processIDs): looked up where it stands, without a
    // set of every pid built on each sample.
    const bool ordered = std::is_sorted(listed.begin(), listed.end());
    std::unordered_set<pid_t> unordered;
    if (!ordered)
        unordered.insert(listed.begin(), listed.end());
    const auto kept = [&](pid_t pid) {
        return ordered ? std::binary_search(listed.begin(), listed.end(), pid)
                       : unordered.contains(pid);
    };
    std::lock_guard lock(m_lock);
    for (auto it = m_handles.begin(); it != m_handles.end();) {
        if (kept(it->first)) {
            ++it;
            continue;
        }
        close(it->second);
        it = m_handles.erase(it);
    }
}

} // namespace varnelle::platform
