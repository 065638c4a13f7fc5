/*
 * Walks the listed processes into ProcSample records, works out processor percentages from two
 * such readings, and builds sorted rows from both. topProcesses runs the whole path: it samples,
 * hands that reading to cpuPercents, which compares it with the previous call's reading or waits
 * and resamples, then fills, sorts and cuts the rows. Between passes the sampler keeps open stat
 * files, programs already looked up, processes a caller ruled out, the last reading, and two
 * generations of identities. Separate locks guard the last four of these, and a counted pass takes
 * m_ruledOutLock before m_programLock.
 */
#include "monitor/LinuxProcessSampler.h"

#include "core/base/Errors.h"
#include "core/process/ProtectedProcess.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/VitalsError.h"
#include "platform/RawMonotonicClock.h"

#include <algorithm>
#include <condition_variable>
#include <unordered_map>
#include <utility>

namespace varnelle {
namespace {

// The predicate is constantly false, so a spurious wake goes back to waiting and only the timeout
// or a stop request ends the sleep. Nothing reports which of the two it was, so the caller has to
// ask the token afterwards.
void stopAwareSleep(std::chrono::milliseconds duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
}

// The rate is divided out first: at 100 ticks per second a tick is 10,000,000 ns, so 250 ticks
// give 2,500,000,000 ns. A product too large for 64 bits becomes the maximum instead of wrapping
// round to a small time.
std::uint64_t ticksToNanoseconds(std::uint64_t ticks)
{
    const auto perSecond = static_cast<std::uint64_t>(platform::ProcFs::clockTicksPerSecond());
    const std::uint64_t nanosecondsPerTick = 1'000'000'000ULL / perSecond;
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(ticks, nanosecondsPerTick, &out))
        return UINT64_MAX;
    return out;
}

// With 4096-byte pages, 3 pages give 12,288 bytes. A count too large to express is held at the
// maximum rather than wrapping.
std::int64_t pagesToBytes(std::int64_t pages)
{
    std::int64_t out = 0;
    if (__builtin_mul_overflow(pages, static_cast<std::int64_t>(platform::ProcFs::pageSize()),
                               &out))
        return INT64_MAX;
    return out;
}

} // namespace

// The new generation is built before the lock is taken, so a concurrent find waits only for the
// exchange. Samples without an identity are skipped, and since emplace keeps the first entry for a
// pid, `samples` wins over `others`.
void SampledIdentities::replace(const std::vector<ProcSample>& samples,
                                const std::vector<const ProcSample*>& others)
{
    Generation next;
    next.reserve(samples.size() + others.size());
    for (const auto& sample : samples)
        if (const auto identity = sample.identity())
            next.emplace(sample.pid, Seen{*identity, sample.image});
    for (const auto* sample : others)
        if (const auto identity = sample->identity())
            next.emplace(sample->pid, Seen{*identity, sample->image});
    std::lock_guard lock(m_lock);
    m_previous = std::exchange(m_latest, std::move(next));
}

// Looks only in the latest generation, because a bare pid could match a process in the older one
// that has since ended.
std::optional<platform::ProcessIdentity> SampledIdentities::find(std::int32_t pid) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_latest.find(pid);
    if (it == m_latest.end())
        return std::nullopt;
    return it->second.identity;
}

std::optional<SampledIdentities::Seen> SampledIdentities::find(std::int32_t pid,
                                                               std::uint64_t startTicks) const
{
    std::lock_guard lock(m_lock);
    // The newer generation is asked first, so its image is returned when both hold the process. A
    // different start time does not end the search: if pid 500 now started at tick 9000, a query
    // for 500 at tick 7000 can still be met by the previous generation.
    for (const auto* generation : {&m_latest, &m_previous}) {
        const auto it = generation->find(pid);
        if (it != generation->end() && it->second.identity.startTicks == startTicks)
            return it->second;
    }
    return std::nullopt;
}

LinuxProcessSampler::LinuxProcessSampler() : LinuxProcessSampler(Options{}) {}

// Every empty option is filled here, since later code calls the clock and waiter and dereferences
// the boot time without checking them.
LinuxProcessSampler::LinuxProcessSampler(Options options) : m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = platform::RawMonotonicClock::seconds;
    if (!m_options.wait)
        m_options.wait = stopAwareSleep;
    if (!m_options.bootTime)
        m_options.bootTime = BootTime::readingOf(m_options.proc);
    m_files = std::make_shared<platform::ProcessFileCache>(m_options.proc);
}

std::optional<Date> LinuxProcessSampler::startTime(std::int32_t pid) const
{
    const auto stat = m_options.proc.stat(pid);
    if (!stat || stat->isZombie())
        return std::nullopt;
    return startDate(stat->startTicks);
}

std::uint64_t LinuxProcessSampler::programLookupCount() const
{
    std::lock_guard lock(m_programLock);
    return m_programLookups;
}

// The lock is released around the file read, so a slow read does not hold up other users of the
// cache. Each call marks the entry as seen before testing it, so a hit also survives the sweep at
// the end of a sample.
std::optional<std::string> LinuxProcessSampler::programOf(const ProcSample& sample) const
{
    // Running another program (exec) maps it afresh, so while a process keeps its start time
    // and the addresses of its program, the program read before still stands. Where the
    // kernel hides those addresses (a placeholder, or none) nothing tells, and it is read
    // every time.
    const auto& image = sample.image;
    const bool imageShown = image.codeEnd > image.codeStart && image.codeStart > 1;
    std::unique_lock lock(m_programLock);
    auto& known = m_programs[sample.pid];
    known.seenInSample = m_sampleNumber;
    // A missing path never counts as a hit, so a process whose program could not be read is tried
    // again at the next call.
    if (imageShown && known.startTicks == sample.startTicks && known.image == image && known.path)
        return known.path;
    ++m_programLookups;
    lock.unlock();
    auto path = m_options.proc.executablePath(sample.pid);
    lock.lock();
    // Looked up afresh because another sample's sweep may have erased the entry while the lock was
    // released, which would leave `known` dangling.
    auto& entry = m_programs[sample.pid];
    entry.startTicks = sample.startTicks;
    entry.image = imageShown ? image : platform::ProgramImage{};
    entry.path = imageShown ? path : std::nullopt;
    return path;
}

std::vector<ProcSample> LinuxProcessSampler::sampleProcesses() const
{
    // Without a judgement no process is ruled out, and those remembered from earlier counted
    // samples stay as they are.
    return sample(nullptr).counted;
}

LinuxProcessSampler::CountedSample
LinuxProcessSampler::sampleCountedProcesses(const Uncounted& uncounted) const
{
    return sample(&uncounted);
}

// With `uncounted` given, m_ruledOutLock is held for the whole pass, so counted samples run one
// after another. The callback runs under that lock and must not start another counted sample on
// this sampler.
LinuxProcessSampler::CountedSample LinuxProcessSampler::sample(const Uncounted* uncounted) const
{
    // A ruled-out process stays out while the same process runs, so only its kept handle is
    // read to tell that; one that has ended, or any other, is read in full.
    std::unique_lock ruledOutLock(m_ruledOutLock, std::defer_lock);
    // Collects the ruled-out processes of this pass and replaces m_ruledOut at the end. The
    // pointers in stillRuledOut point into it and stay valid as it grows, because rehashing an
    // unordered_map does not move its elements.
    std::unordered_map<std::int32_t, ProcSample> ruledOut;
    std::vector<const ProcSample*> stillRuledOut;
    if (uncounted) {
        ruledOutLock.lock();
        ruledOut.reserve(m_ruledOut.size());
    }
    {
        std::lock_guard lock(m_programLock);
        ++m_sampleNumber;
    }
    auto pids = m_files->processIDs();
    // Cut before anything else uses the list, so the file cache, the running check and the loop
    // all work on the same pids.
    if (pids.size() > maxProcesses)
        pids.resize(maxProcesses);
    m_files->retainOnly(pids);
    // Whether the ruled-out processes still listed run, asked of all at once; in pid order.
    std::vector<std::pair<pid_t, std::uint64_t>> asked;
    if (uncounted)
        for (const pid_t pid : pids)
            if (const auto known = m_ruledOut.find(pid); known != m_ruledOut.end())
                asked.emplace_back(pid, known->second.startTicks);
    const auto running = m_files->stillRun(asked);
    std::size_t next = 0;
    std::vector<ProcSample> samples;
    samples.reserve(pids.size());
    for (const pid_t pid : pids) {
        // `asked` is a subsequence of `pids`, so one index keeps the two in step, and it advances
        // on a matching pid whatever the answer. With pids 10, 20, 30, asked 20, 30 and answers
        // false, true: 10 does not match and is read, 20 uses up its answer and is read in full,
        // 30 is carried over unread.
        if (next < asked.size() && asked[next].first == pid && running[next++]) {
            // Extracting the node moves the old sample across without copying it.
            stillRuledOut.push_back(&ruledOut.insert(m_ruledOut.extract(pid)).position->second);
            continue;
        }
        const auto reading = m_files->read(pid, platform::ProcFs::Detail::full);
        if (!reading || reading->stat.isZombie())
            continue; // gone between the listing and the read, or already dead
        ProcSample sample;
        sample.pid = pid;
        sample.ppid = reading->stat.ppid;
        sample.name =
            reading->stat.comm.empty() ? "pid " + std::to_string(pid) : reading->stat.comm;
        // The resident count in stat stands in when statm gave none; the shared count has no such
        // substitute and becomes 0.
        sample.resident =
            pagesToBytes(reading->statmResidentPages.value_or(reading->stat.residentPages));
        sample.shared = pagesToBytes(reading->statmSharedPages.value_or(0));
        sample.cpuNanoseconds =
            ticksToNanoseconds(reading->stat.userTicks + reading->stat.systemTicks);
        sample.leaderRunNanoseconds = reading->schedRuntimeNanoseconds;
        sample.threadCount = reading->stat.threadCount;
        sample.nice = reading->stat.nice;
        sample.uid = reading->uid;
        sample.startTicks = reading->stat.startTicks;
        sample.image = reading->stat.image;
        sample.kernelThread = reading->stat.isKernelThread();
        sample.terminable =
            m_options.policy.mayTerminate(pid, sample.uid, sample.kernelThread, sample.name,
                                          std::nullopt, std::nullopt, sample.startTicks);
        // Only a process that may be stopped needs its program read and checked too; one that
        // hides its program is judged by that.
        if (sample.terminable) {
            // A program that cannot be read skips this name check and leaves the decision to the
            // sight check below.
            if (const auto program = programOf(sample))
                sample.terminable = !ProtectedProcess::isProtected(sample.name, std::nullopt,
                                                                   std::string_view(*program));
            if (sample.terminable &&
                TerminationPolicy::sightOf(pid, m_options.proc, sample.uid) == ProgramSight::hidden)
                sample.terminable = false;
        }
        // Stamped for each process rather than once per pass, since a long walk reads its first
        // and last processes at different moments.
        sample.sampledAt = m_options.clock();
        sample.startedAt = startDate(sample.startTicks);
        sample.usageReadable = true;
        // Asked last, so the judgement sees a completely filled sample.
        if (uncounted && (*uncounted)(sample)) {
            stillRuledOut.push_back(&ruledOut.emplace(pid, std::move(sample)).first->second);
            continue;
        }
        samples.push_back(std::move(sample));
    }
    {
        // The processes no longer seen (ended, or not to be stopped now) are forgotten.
        std::lock_guard lock(m_programLock);
        // A ruled-out process carried over unread never reached programOf in this pass, so its
        // program is dropped here too.
        std::erase_if(m_programs, [this](const auto& entry) {
            return entry.second.seenInSample != m_sampleNumber;
        });
    }
    // Has to come before `samples` is moved into the result, as it reads them in place.
    m_identities->replace(samples, stillRuledOut);
    CountedSample out{std::move(samples), stillRuledOut.size()};
    if (uncounted)
        m_ruledOut = std::move(ruledOut); // the ones no longer listed are forgotten
    return out;
}

// A process that ended, or whose pid now has another start time, is left out, so the result may be
// shorter than `first`. Name, memory and the terminable verdict are carried over from the first
// reading.
std::vector<ProcSample> LinuxProcessSampler::resample(const std::vector<ProcSample>& first) const
{
    std::vector<ProcSample> out;
    out.reserve(first.size());
    for (const auto& before : first) {
        const auto reading = m_files->read(before.pid, platform::ProcFs::Detail::timesOnly);
        if (!reading || reading->stat.isZombie() || reading->stat.startTicks != before.startTicks)
            continue;
        ProcSample after = before;
        after.cpuNanoseconds =
            ticksToNanoseconds(reading->stat.userTicks + reading->stat.systemTicks);
        after.leaderRunNanoseconds = reading->schedRuntimeNanoseconds;
        after.threadCount = reading->stat.threadCount;
        after.sampledAt = m_options.clock();
        out.push_back(std::move(after));
    }
    return out;
}

// A pid missing from the result means no figure could be worked out, which is different from a
// measured 0.
std::map<std::int32_t, double>
LinuxProcessSampler::percentsBetween(const std::vector<ProcSample>& before,
                                     const std::vector<ProcSample>& after)
{
    std::unordered_map<std::int32_t, const ProcSample*> earlier;
    for (const auto& sample : before)
        earlier.emplace(sample.pid, &sample); // of duplicates the first counts
    std::map<std::int32_t, double> percents;
    for (const auto& later : after) {
        const auto it = earlier.find(later.pid);
        if (!later.usageReadable || it == earlier.end() || !it->second->usageReadable)
            continue;
        if (const auto percent = ProcessCPUTime::busyPercent(*it->second, later))
            percents[later.pid] = *percent;
    }
    return percents;
}

std::map<std::int32_t, double>
LinuxProcessSampler::cpuPercents(const std::vector<ProcSample>& first,
                                 const std::function<std::vector<ProcSample>()>& resampleAction,
                                 std::stop_token stop) const
{
    return cpuPercents(std::make_shared<const std::vector<ProcSample>>(first), resampleAction,
                       std::move(stop));
}

// `shared` must not be null. The gap is taken between the first entries of the two readings: 2
// seconds reuses the last reading at once, while 0.4 or 12 leads to the wait and a second reading.
// The new reading replaces m_last in every case, even if the wait is then stopped. On the reuse
// path the stop token is not consulted.
std::map<std::int32_t, double>
LinuxProcessSampler::cpuPercents(std::shared_ptr<const std::vector<ProcSample>> shared,
                                 const std::function<std::vector<ProcSample>()>& resampleAction,
                                 std::stop_token stop) const
{
    const auto& first = *shared;
    std::shared_ptr<const std::vector<ProcSample>> previous;
    {
        std::lock_guard lock(m_lastLock);
        if (m_last && !m_last->empty() && !first.empty()) {
            const double gap = first.front().sampledAt - m_last->front().sampledAt;
            if (gap >= reuseAfter && gap <= reuseWithin)
                previous = m_last;
        }
        m_last = std::move(shared);
    }
    if (previous)
        return percentsBetween(*previous, first);
    m_options.wait(measuringWindow, stop);
    if (stop.stop_requested())
        throw CancellationError();
    return percentsBetween(first, resampleAction());
}

std::vector<RunningProcess> LinuxProcessSampler::topProcesses(int limit, ProcessSort sortedBy,
                                                              std::stop_token stop) const
{
    // Shared rather than copied: the next call measures against this reading.
    const auto reading = std::make_shared<const std::vector<ProcSample>>(sampleProcesses());
    const auto& samples = *reading;
    if (samples.empty())
        throw VitalsError::processListUnavailable();
    const auto percents = cpuPercents(
        reading, [&] { return resample(samples); }, stop);
    std::vector<RunningProcess> rows;
    rows.reserve(samples.size());
    for (const auto& sample : samples) {
        RunningProcess row;
        row.pid = sample.pid;
        // A command name of 15 characters may be the kernel's cut of a longer one: the program
        // read for it names it in full.
        row.name =
            sample.name.size() >= 15
                ? LinuxProcessIdentityResolver::programName(sample.name, programOf(sample), {})
                : sample.name;
        // A process without a percentage, such as one that ended during the window, still gets a
        // row, at 0.
        const auto percent = percents.find(sample.pid);
        row.cpuPercent = percent == percents.end() ? 0 : percent->second;
        row.memoryBytes = sample.memoryBytes();
        row.isTerminable = sample.terminable;
        row.role = ProcessRole::other;
        row.usageReadable = sample.usageReadable;
        row.startedAt = sample.startedAt;
        rows.push_back(std::move(row));
    }
    // Being stable, the sort leaves equal rows, such as the many at 0 percent, in the order they
    // were sampled.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        if (sortedBy == ProcessSort::cpu)
            return a.cpuPercent > b.cpuPercent;
        return a.memoryBytes > b.memoryBytes;
    });
    // Cut only after sorting, so the heaviest remain. A negative limit keeps every row, and 0
    // keeps none.
    if (limit >= 0 && static_cast<std::size_t>(limit) < rows.size())
        rows.resize(static_cast<std::size_t>(limit));
    return rows;
}

} // namespace varnelle
