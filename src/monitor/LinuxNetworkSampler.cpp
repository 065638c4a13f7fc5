#include "monitor/LinuxNetworkSampler.h"

#include "core/base/Errors.h"
#include "core/base/Saturating.h"
#include "core/process/ProtectedProcess.h"
#include "core/settings/AppConfig.h"
#include "monitor/LinuxAppGrouping.h"
#include "monitor/NetworkError.h"
#include "platform/RawMonotonicClock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace varnelle {

NetworkError NetworkError::readFailed(const std::string& what)
{
    return NetworkError(Kind::readFailed, std::string(AppConfig::Brand::productName) +
                                              " couldn't read " + what + " from Linux.");
}

namespace {

// Whether a socket has moved any bytes: one that has not adds nothing to anyone's figures yet.
bool movedBytes(const platform::TcpSocketCounters& socket)
{
    return socket.receivedBytes > 0 || socket.sentBytes > 0;
}

NetworkThroughput sumRates(const NetworkThroughput& app, const NetworkThroughput& process)
{
    if (app.isMeasured && process.isMeasured)
        return NetworkThroughput::make(
            saturatingAdd(app.downloadBytesPerSec, process.downloadBytesPerSec),
            saturatingAdd(app.uploadBytesPerSec, process.uploadBytesPerSec));
    if (app.isMeasured)
        return app;
    if (process.isMeasured)
        return process;
    return NetworkThroughput::unknown();
}

} // namespace

LinuxNetworkSampler::LinuxNetworkSampler() : LinuxNetworkSampler(Options{}) {}

LinuxNetworkSampler::LinuxNetworkSampler(Options options) : m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = platform::RawMonotonicClock::seconds;
    if (!m_options.dumpTcp) {
        m_options.dumpTcp = [reader = std::make_shared<platform::TcpSocketReader>()](int* error) {
            return reader->read(error);
        };
        // Joined at the first capture: the kernel tells a listener of every socket it frees, a
        // cost of its own for as long as the sampler lives, which the sandboxed edition never
        // needs.
        if (!m_options.closedTcp)
            m_options.closedTcp = [watch = std::shared_ptr<platform::TcpCloseWatch>()]() mutable {
                if (!watch)
                    watch = std::make_shared<platform::TcpCloseWatch>();
                return watch->take();
            };
    }
    if (!m_options.resolver)
        m_options.resolver = std::make_shared<LinuxProcessIdentityResolver>(
            m_options.proc, LinuxProcessIdentityResolver::IndexLoader{}, m_options.policy);
    if (!m_options.bootTime)
        m_options.bootTime = BootTime::readingOf(m_options.proc);
    if (!m_options.isSandboxed)
        m_options.isSandboxed = [] { return AppConfig::edition() == AppConfig::Edition::classic; };
    if (!m_options.files)
        m_options.files = std::make_shared<platform::ProcessFileCache>(m_options.proc);
    if (!m_options.openFileCount)
        m_options.openFileCount = [proc = m_options.proc](pid_t pid) {
            return proc.openFileCount(pid);
        };
}

InterfaceReading LinuxNetworkSampler::interfaceReading() const
{
    return interfaceReading(nullptr);
}

InterfaceReading LinuxNetworkSampler::interfaceReading(std::optional<ByteCounters>* loopback) const
{
    // One reading of the interfaces gives both the measured one and the loopback's counters.
    auto active = m_options.net.all();
    if (!active)
        throw NetworkError::readFailed("the list of network interfaces");
    if (loopback) {
        loopback->reset();
        for (const auto& interface : *active)
            if (interface.isLoopback())
                *loopback = ByteCounters{std::max<std::int64_t>(interface.receivedBytes, 0),
                                         std::max<std::int64_t>(interface.sentBytes, 0)};
    }
    platform::NetInterfaces::keepActive(*active);
    const platform::InterfaceCounters* chosen = nullptr;
    if (const auto route = m_options.net.defaultRouteInterface())
        for (const auto& interface : *active)
            if (interface.name == *route)
                chosen = &interface;
    if (!chosen) {
        for (const auto& interface : *active)
            if (!chosen || saturatingAdd(interface.receivedBytes, interface.sentBytes) >
                               saturatingAdd(chosen->receivedBytes, chosen->sentBytes))
                chosen = &interface;
    }
    if (!chosen)
        return InterfaceReading{"No active network", 0, 0, ""};
    return InterfaceReading{m_options.net.label(*chosen),
                            std::max<std::int64_t>(chosen->receivedBytes, 0),
                            std::max<std::int64_t>(chosen->sentBytes, 0), chosen->name};
}

void LinuxNetworkSampler::resetBaseline()
{
    std::lock_guard lock(m_lock);
    m_interfaceDiffer.reset();
    m_processDiffer.reset();
}

std::uint64_t LinuxNetworkSampler::socketWalkCount() const
{
    std::lock_guard lock(m_captureLock);
    return m_socketWalks;
}

std::uint64_t LinuxNetworkSampler::socketListingCount() const
{
    std::lock_guard lock(m_captureLock);
    return m_socketListings;
}

std::optional<LinuxNetworkSampler::OwnProcess>
LinuxNetworkSampler::ownProcess(std::int32_t pid, std::optional<std::uint64_t> startTicks,
                                std::optional<std::uint64_t>* kernelThread) const
{
    const auto reading = m_options.files->read(pid, platform::ProcFs::Detail::ownerAndRuns);
    if (kernelThread && reading && reading->stat.isKernelThread())
        *kernelThread = reading->stat.startTicks;
    // A kernel thread holds no files, so no sockets. Run as root, the person owns the kernel
    // threads too, and they would otherwise make most of every walk of open files.
    if (!reading || reading->stat.isZombie() || reading->stat.isKernelThread() ||
        reading->uid != m_options.policy.userID ||
        (startTicks && reading->stat.startTicks != *startTicks))
        return std::nullopt;
    // Their account is not enough: a process of another of their logins, or run as root one of
    // the machine's services, is not the person's, as on every other page.
    if (!m_options.policy.isPersons(pid, reading->uid, false, reading->stat.startTicks))
        return std::nullopt;
    return OwnProcess{pid, reading->stat, std::nullopt, reading->schedRuns};
}

std::vector<LinuxNetworkSampler::OwnProcess> LinuxNetworkSampler::ownProcesses(std::stop_token stop)
{
    std::vector<OwnProcess> out;
    const auto pids = m_options.files->processIDs();
    // A kernel thread stays one for as long as it runs, and holds no files: those an earlier
    // pass read are only asked whether they still run, all at once through the handles kept
    // for them, rather than read again. They are most of a quiet machine's processes.
    // Those read now are asked at once too, which keeps a process handle for each, so the
    // next pass finds them ready.
    std::vector<std::pair<pid_t, std::uint64_t>> asked;
    for (const pid_t pid : pids)
        if (const auto it = m_kernelThreads.find(pid); it != m_kernelThreads.end())
            asked.emplace_back(pid, it->second);
    const auto running = m_options.files->stillRun(asked);
    std::unordered_map<std::int32_t, std::uint64_t> kernelThreads;
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (i < running.size() && running[i])
            kernelThreads.insert(asked[i]);
    for (const pid_t pid : pids) {
        if (stop.stop_requested())
            throw CancellationError();
        if (kernelThreads.count(pid)) {
            m_notOwn.insert(pid);
            continue;
        }
        std::optional<std::uint64_t> kernelThread;
        if (auto process = ownProcess(pid, std::nullopt, &kernelThread))
            out.push_back(std::move(*process));
        else
            m_notOwn.insert(pid);
        if (kernelThread)
            kernelThreads.emplace(pid, *kernelThread);
    }
    std::vector<std::pair<pid_t, std::uint64_t>> found;
    for (const auto& thread : kernelThreads)
        if (!m_kernelThreads.count(thread.first))
            found.push_back(thread);
    m_options.files->stillRun(found);
    m_kernelThreads = std::move(kernelThreads);
    // The handles of processes that ended go with the pass, whoever else reads through them:
    // the page may be the only reader for hours.
    m_options.files->retainOnly(pids);
    return out;
}

bool LinuxNetworkSampler::unchangedSince(const Listing& listing, const OwnProcess& process)
{
    // A process with other threads may have run in one of them; one running now may be
    // changing its files as this is read. A kernel without scheduler statistics prints zeros.
    // (A process sharing its table of files with another without being its thread, which
    // almost nothing does, sees that one's changes too; the other is read for them.)
    return listing.startTicks == process.stat.startTicks && process.stat.threadCount == 1 &&
           process.stat.state != 'R' && process.runs && process.runs->first > 0 &&
           listing.runs == process.runs;
}

std::uint64_t LinuxNetworkSampler::ticksOf(const OwnProcess& process)
{
    return process.stat.userTicks + process.stat.systemTicks;
}

LinuxNetworkSampler::FilesCheck
LinuxNetworkSampler::checkFiles(const Listing* listing, const OwnProcess& process,
                                const std::optional<std::size_t>* counted) const
{
    FilesCheck check;
    if (listing && unchangedSince(*listing, process)) {
        check.unchanged = true;
        check.openFiles = listing->openFiles;
        return check;
    }
    check.openFiles = counted ? *counted : m_options.openFileCount(process.pid);
    if (check.openFiles || process.stat.threadCount < 2)
        return check;
    // A kernel before 6.2 does not count a process's open files: the only other way to tell
    // whether they changed is to list them. For a process of several threads its threads' run
    // counts tell it for less (a few threads against dozens or hundreds of files): when every
    // thread is the one listed then, with the same run time and run count, none of them ran
    // since, and only a process's own threads open and close its files. A thread made since
    // has a new id; the one that made it ran. (One running all along would have its run time
    // moved on by the scheduler's tick; the leading thread is not running now either.)
    //
    // The process's processor ticks, in the stat line already read, moving on since the listing
    // say that a thread ran without reading any: such a process (a browser, a desktop shell
    // that keeps working) is listed again without its threads being read, so it costs what it
    // cost before. A listing keeps thread figures only when read beside a quiet process.
    if (listing && listing->startTicks == process.stat.startTicks &&
        listing->ticks != ticksOf(process))
        return check;
    check.threads = m_options.proc.threadRuns(process.pid);
    check.unchanged = listing && check.threads && listing->threads == check.threads &&
                      listing->startTicks == process.stat.startTicks && process.stat.state != 'R';
    return check;
}

bool LinuxNetworkSampler::listingIsCurrent(Listing& listing, bool unchanged,
                                           std::optional<std::size_t> openFiles,
                                           const std::unordered_set<std::uint64_t>& dumped)
{
    if (!unchanged && (!openFiles || listing.openFiles != openFiles))
        return false;
    for (const auto inode : listing.connected)
        if (!dumped.count(inode))
            return false;
    listing.connected.clear();
    for (const auto inode : listing.sockets)
        if (dumped.count(inode))
            listing.connected.push_back(inode);
    return true;
}

std::optional<std::vector<std::uint64_t>>
LinuxNetworkSampler::currentSockets(const OwnProcess& process, const FilesCheck* checked,
                                    const std::unordered_set<std::uint64_t>& dumped)
{
    const auto known = m_listings.find(process.pid);
    if (known == m_listings.end() || known->second.startTicks != process.stat.startTicks)
        return std::nullopt;
    const auto check = checked ? *checked : checkFiles(&known->second, process, nullptr);
    if (!listingIsCurrent(known->second, check.unchanged, check.openFiles, dumped))
        return std::nullopt;
    return known->second.sockets;
}

bool LinuxNetworkSampler::placedOnCurrentHolders(
    const std::vector<platform::TcpSocketCounters>& sockets,
    const std::vector<OwnProcess>& processes, const std::unordered_set<std::uint64_t>& dumped,
    bool fresh, std::map<TcpTrafficLedger::ProcessKey, std::vector<std::uint64_t>>& found,
    std::stop_token stop)
{
    // Every socket that has a holder, another user's too, keeps it only while that holder
    // runs and its listing (read again when out of date) still shows the socket. A socket of
    // the person's without one is most often a new connection of a process that already had
    // one: when those holders' listings show every such socket that moved bytes, nobody else
    // is read (one that moved none is placed once it does, as between passes).
    std::map<TcpTrafficLedger::ProcessKey, std::vector<std::uint64_t>> held;
    std::vector<std::uint64_t> unheld;
    for (const auto& socket : sockets) {
        const auto it = m_socketOwners.find(socket.inode);
        if (it != m_socketOwners.end() && it->second)
            held[*it->second].push_back(socket.inode);
        else if (socket.uid == m_options.policy.userID && movedBytes(socket)) {
            // Known to be held by no process of the person's: only a walk of everyone finds
            // whether that is still so.
            if (it != m_socketOwners.end())
                return false;
            unheld.push_back(socket.inode);
        }
    }
    std::size_t holdersSeen = 0;
    for (const auto& process : processes) {
        if (stop.stop_requested())
            throw CancellationError();
        const TcpTrafficLedger::ProcessKey key{process.pid, process.stat.startTicks};
        const auto it = held.find(key);
        if (it == held.end())
            continue;
        ++holdersSeen;
        auto listed = socketsOf(process, fresh, dumped);
        const bool holdsAll = std::all_of(it->second.begin(), it->second.end(), [&](auto inode) {
            return std::binary_search(listed.begin(), listed.end(), inode);
        });
        found[key] = std::move(listed);
        if (!holdsAll)
            return false;
    }
    if (holdersSeen != held.size())
        return false;
    return std::all_of(unheld.begin(), unheld.end(), [&](std::uint64_t inode) {
        return std::any_of(found.begin(), found.end(), [&](const auto& entry) {
            return std::binary_search(entry.second.begin(), entry.second.end(), inode);
        });
    });
}

std::vector<std::uint64_t>
LinuxNetworkSampler::socketsOf(const OwnProcess& process, bool fresh,
                               const std::unordered_set<std::uint64_t>& dumped,
                               const std::optional<std::size_t>* counted)
{
    // A process that has not run since its listing was read holds what it held then: its files
    // are not counted, and even a fresh walk keeps that listing. Otherwise they are counted
    // before the listing: a file opened while it is read changes the count the next capture
    // compares with, so that capture lists the process again.
    const auto known = m_listings.find(process.pid);
    auto check = checkFiles(known == m_listings.end() ? nullptr : &known->second, process, counted);
    if (!fresh || check.unchanged)
        if (auto held = currentSockets(process, &check, dumped))
            return std::move(*held);
    if (check.unchanged) {
        check.openFiles = counted ? *counted : m_options.openFileCount(process.pid);
        if (!check.openFiles && process.stat.threadCount > 1)
            check.threads = m_options.proc.threadRuns(process.pid);
    }
    // This process keeps a /proc handle open for most processes of the machine (the shared
    // ProcessFileCache): thousands of files that are no sockets, and that change whenever a
    // process starts or ends, so its own listing is read often. Those are passed over rather
    // than read one by one. (A handle closed while the listing is read may leave its number
    // to a new socket, which is then seen at this process's next listing.)
    const auto passedOver = process.pid == m_options.policy.selfPID ? m_options.files->descriptors()
                                                                    : std::vector<int>{};
    auto& listing = m_listings[process.pid];
    listing = Listing{process.stat.startTicks,
                      check.openFiles,
                      m_options.proc.socketInodes(process.pid, passedOver),
                      {},
                      m_captures,
                      process.stat.threadCount == 1 ? process.runs : std::nullopt,
                      std::move(check.threads),
                      ticksOf(process)};
    for (const auto inode : listing.sockets)
        if (dumped.count(inode))
            listing.connected.push_back(inode);
    ++m_socketListings;
    return listing.sockets;
}

std::vector<LinuxNetworkSampler::OwnProcess>
LinuxNetworkSampler::placeSockets(const std::vector<platform::TcpSocketCounters>& sockets,
                                  double at, std::stop_token stop)
{
    using Key = TcpTrafficLedger::ProcessKey;
    const auto keyOf = [](const OwnProcess& process) {
        return Key{process.pid, process.stat.startTicks};
    };
    ++m_captures;
    std::unordered_set<std::uint64_t> dumped;
    dumped.reserve(sockets.size());
    for (const auto& socket : sockets)
        dumped.insert(socket.inode);

    // Gives each socket found in `found` the lowest pid holding it, unless a process that
    // still runs already holds it.
    const auto claim = [&](const std::map<Key, std::vector<std::uint64_t>>& found,
                           const std::set<Key>& running) {
        for (const auto& [key, inodes] : found)
            for (const auto inode : inodes) {
                if (!dumped.count(inode))
                    continue;
                auto& owner = m_socketOwners[inode];
                if (!owner || !running.count(*owner) || (key.first < owner->first))
                    owner = key;
            }
    };
    const auto due = [at](const std::optional<double>& last, std::chrono::seconds interval) {
        return !last || at < *last || at - *last >= static_cast<double>(interval.count());
    };

    if (due(m_lastFullPass, fullPassInterval)) {
        const bool fresh = due(m_lastFreshWalk, freshWalkInterval);
        m_notOwn.clear();
        auto processes = ownProcesses(stop);
        std::map<Key, std::vector<std::uint64_t>> found;
        std::set<Key> running;
        for (const auto& process : processes)
            running.insert(keyOf(process));
        // Listings of processes that ended (or are no longer the person's) go with this pass.
        for (auto it = m_listings.begin(); it != m_listings.end();)
            if (!running.count({it->first, it->second.startTicks}))
                it = m_listings.erase(it);
            else
                ++it;
        // When every socket of the person's is held by a process known to hold it, the pass
        // reads only those holders' files (when out of date) and takes the others' listings
        // as they stand: a process whose files keep changing (a build, a browser) would
        // otherwise be read again on every pass for nothing.
        // At the fresh walk the holders' listings are read whatever their counts say.
        const bool holdersOnly =
            placedOnCurrentHolders(sockets, processes, dumped, fresh, found, stop);
        // Otherwise the others' files are read only while a socket of the person's that moved
        // bytes is still shown by no listing, in pid order as between passes: a machine where
        // nobody of the person's has a new connection (or none at all) has nobody's files read,
        // however many processes keep changing theirs, the first pass included. Sockets of
        // other accounts are never looked for: only the person's processes are read, and the
        // kernel names each socket's account.
        std::unordered_set<std::uint64_t> wanted;
        if (!holdersOnly) {
            for (const auto& socket : sockets)
                if (socket.uid == m_options.policy.userID && movedBytes(socket))
                    wanted.insert(socket.inode);
            for (const auto& [key, inodes] : found)
                for (const auto inode : inodes)
                    wanted.erase(inode);
        }
        for (const auto& process : processes) {
            if (stop.stop_requested())
                throw CancellationError();
            const auto key = keyOf(process);
            if (found.count(key))
                continue;
            if (!wanted.empty()) {
                auto listed = socketsOf(process, fresh, dumped);
                for (const auto inode : listed)
                    wanted.erase(inode);
                found[key] = std::move(listed);
                continue;
            }
            // A process without a listing, or whose listing holds no socket, adds nothing
            // whether its files changed or not, so they are not counted: most processes of a
            // busy machine hold none, and counting each one's files on every pass is what
            // would grow with their number.
            if (const auto known = m_listings.find(process.pid);
                known == m_listings.end() || known->second.sockets.empty())
                continue;
            // An out-of-date listing is kept as it is: it is trusted again only when the
            // count of open files comes back to what it was, or the process has not run since
            // it was read, the same test as between passes.
            if (auto held = currentSockets(process, nullptr, dumped))
                found[key] = std::move(*held);
        }
        // What no listing shows is held by nobody the sampler can see, but for a socket of the
        // person's that moved no bytes when not everyone's files were read: that one is looked
        // for between passes, among everyone once it moves bytes.
        const bool everyoneRead = !wanted.empty();
        m_socketOwners.clear();
        for (const auto& socket : sockets)
            if (everyoneRead || socket.uid != m_options.policy.userID || movedBytes(socket))
                m_socketOwners.emplace(socket.inode, std::nullopt);
        claim(found, running);
        m_mainProcesses.clear();
        m_lastFullPass = at;
        if (fresh)
            m_lastFreshWalk = at;
        ++m_socketWalks;
        return processes;
    }

    // Between full passes only the processes that held sockets, moved bytes or run an
    // application's main program are read again.
    std::set<Key> candidates;
    for (const auto& [inode, owner] : m_socketOwners)
        if (owner && dumped.count(inode))
            candidates.insert(*owner);
    {
        std::lock_guard lock(m_lock);
        for (const auto& key : m_ledger.processesWithTraffic())
            candidates.insert(key);
    }
    for (const auto& [app, key] : m_mainProcesses)
        candidates.insert(key);
    std::vector<OwnProcess> processes;
    std::set<Key> running;
    for (const auto& key : candidates) {
        if (stop.stop_requested())
            throw CancellationError();
        if (auto process = ownProcess(key.first, key.second)) {
            processes.push_back(std::move(*process));
            running.insert(key);
        }
    }

    // Closed sockets are forgotten; one whose holder ended is placed afresh.
    for (auto it = m_socketOwners.begin(); it != m_socketOwners.end();)
        if (!dumped.count(it->first) || (it->second && !running.count(*it->second)))
            it = m_socketOwners.erase(it);
        else
            ++it;
    // So is one its holder no longer holds: listed again when its files changed, a holder that
    // gave a socket away (to a child, then closed it) shows it at once.
    {
        std::map<Key, std::vector<std::uint64_t>> owned;
        for (const auto& [inode, owner] : m_socketOwners)
            if (owner)
                owned[*owner].push_back(inode);
        for (const auto& process : processes) {
            const auto it = owned.find(keyOf(process));
            if (it == owned.end())
                continue;
            const auto held = socketsOf(process, false, dumped);
            for (const auto inode : it->second)
                if (!std::binary_search(held.begin(), held.end(), inode))
                    m_socketOwners.erase(inode);
        }
    }
    // A socket of the person's that nobody is known to hold yet: most often a new connection
    // of a process that already had one, so those are looked at first, everyone else only
    // while some socket that moved bytes is still unplaced. One that moved none adds nothing
    // to anyone's figures yet: it is placed when its holder is read anyway, and looked for
    // among everyone only once it moves bytes (its counters run from its start, so nothing
    // is lost by waiting). Where programs open connections all the time, most new ones are
    // of that kind when they are first seen, and each would otherwise cost a walk.
    std::unordered_set<std::uint64_t> unplaced;
    std::unordered_set<std::uint64_t> idle;
    for (const auto& socket : sockets)
        if (socket.uid == m_options.policy.userID && !m_socketOwners.count(socket.inode))
            (movedBytes(socket) ? unplaced : idle).insert(socket.inode);
    if (unplaced.empty() && idle.empty())
        return processes;

    ++m_socketWalks;
    std::map<Key, std::vector<std::uint64_t>> found;
    const auto look = [&](const OwnProcess& process, bool fresh = false,
                          const std::optional<std::size_t>* counted = nullptr) {
        auto inodes = socketsOf(process, fresh, dumped, counted);
        bool holdsDumped = false;
        for (const auto inode : inodes) {
            unplaced.erase(inode);
            holdsDumped = holdsDumped || dumped.count(inode);
        }
        if (holdsDumped)
            found[keyOf(process)] = std::move(inodes);
        return holdsDumped;
    };
    for (const auto& process : processes) {
        if (stop.stop_requested())
            throw CancellationError();
        look(process);
    }
    // A listing that counts as current may still be out of date: a process that opened a
    // connection and closed another since holds as many files, and when the connection it
    // closed was younger than the dump its listing was compared with, nothing shows it went.
    // Its listing then holds sockets no dump lists (those, or other kinds of socket). Such a
    // process, known to hold connections, is read again before everyone is: where a program
    // keeps opening short connections, that is where its new ones are. The fewest open files
    // first: each costs a read of every one of them.
    std::vector<std::pair<std::size_t, const OwnProcess*>> doubtful;
    for (const auto& process : processes) {
        const auto it = m_listings.find(process.pid);
        if (it != m_listings.end() && it->second.readIn != m_captures &&
            std::any_of(it->second.sockets.begin(), it->second.sockets.end(),
                        [&](std::uint64_t inode) { return !dumped.count(inode); }))
            doubtful.emplace_back(it->second.openFiles.value_or(0), &process);
    }
    std::sort(doubtful.begin(), doubtful.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [files, process] : doubtful) {
        if (unplaced.empty())
            break;
        if (stop.stop_requested())
            throw CancellationError();
        look(*process, true);
    }
    if (!unplaced.empty()) {
        std::unordered_set<std::int32_t> looked;
        for (const auto& process : processes)
            looked.insert(process.pid);
        // `counted`: the process's count of open files when just taken.
        const auto lookAt = [&](pid_t pid, const std::optional<std::size_t>* counted = nullptr) {
            auto process = ownProcess(pid, std::nullopt);
            if (!process) {
                m_notOwn.insert(pid);
                return;
            }
            if (look(*process, false, counted)) {
                running.insert(keyOf(*process));
                processes.push_back(std::move(*process));
            }
        };
        // A process whose files changed and that holds thousands of them (another program
        // that keeps a file of every process open, a busy server) costs a read of each: those
        // are read last, the fewest files first, and only while the others have not shown
        // every socket looked for. (Of two such holders of one socket, the one read first
        // then counts it, not always the lower pid.)
        std::vector<std::pair<std::size_t, pid_t>> bulky;
        for (const pid_t pid : m_options.files->processIDs()) {
            if (unplaced.empty())
                break;
            if (stop.stop_requested())
                throw CancellationError();
            if (looked.count(pid) || m_notOwn.count(pid))
                continue;
            // A process whose listing is current is looked at only when that listing holds a
            // socket looked for (held before it was connected, or a copy a parent gave away);
            // its own files are not read again.
            if (const auto it = m_listings.find(pid); it != m_listings.end()) {
                const auto files = m_options.openFileCount(pid);
                if (listingIsCurrent(it->second, false, files, dumped)) {
                    if (std::none_of(
                            it->second.sockets.begin(), it->second.sockets.end(),
                            [&](std::uint64_t inode) { return unplaced.count(inode) > 0; }))
                        continue;
                } else if (files && *files > bulkyListing) {
                    bulky.emplace_back(*files, pid);
                    continue;
                }
                lookAt(pid, &files);
                continue;
            }
            lookAt(pid);
        }
        std::sort(bulky.begin(), bulky.end());
        for (const auto& [files, pid] : bulky) {
            if (unplaced.empty())
                break;
            if (stop.stop_requested())
                throw CancellationError();
            lookAt(pid);
        }
    }
    claim(found, running);
    // Held by no process of the person's (or by one in another namespace): left to the next
    // full pass rather than searched for again on every tick. One that moved no bytes and
    // was not found among the processes read is looked for again once it moves some.
    for (const auto inode : unplaced)
        m_socketOwners.emplace(inode, std::nullopt);
    return processes;
}

namespace {

bool isUnspecified(const std::array<std::uint32_t, 4>& address)
{
    return std::all_of(address.begin(), address.end(), [](std::uint32_t word) { return !word; });
}

constexpr std::uint8_t kListening = 10;

} // namespace

std::vector<TcpTrafficLedger::Closed>
LinuxNetworkSampler::attributeCloses(const std::vector<platform::TcpSocketCounters>& freed,
                                     const std::vector<platform::TcpSocketCounters>& sockets,
                                     double at)
{
    using Key = TcpTrafficLedger::ProcessKey;
    const auto ownerOf = [this](std::uint64_t inode) -> std::optional<Key> {
        const auto it = m_socketOwners.find(inode);
        return it == m_socketOwners.end() ? std::nullopt : it->second;
    };
    const auto person = m_options.policy.userID;

    // Who connects where, from this dump.
    for (const auto& socket : sockets) {
        if (socket.cookie) {
            auto& seen = m_seen[socket.cookie];
            seen = Seen{socket.inode, socket.uid, at,
                        seen.placed || (socket.uid == person && ownerOf(socket.inode))};
        }
        if (socket.state == kListening)
            continue;
        const Endpoint endpoint{socket.family, socket.remoteAddress, socket.remotePort};
        const auto owner = socket.uid == person ? ownerOf(socket.inode) : std::nullopt;
        if (socket.uid == person && !owner)
            continue; // not placed yet: says nothing either way
        auto [it, fresh] = m_connectors.try_emplace(endpoint, Connector{owner, at});
        if (!fresh && it->second.process != owner)
            it->second.process.reset(); // two processes, or someone else's too
        it->second.at = at;
    }
    for (auto it = m_connectors.begin(); it != m_connectors.end();)
        if (at - it->second.at > static_cast<double>(connectorMemory.count()) || at < it->second.at)
            it = m_connectors.erase(it);
        else
            ++it;

    const auto likelyHolder = [&](const platform::TcpSocketCounters& socket) -> std::optional<Key> {
        // Accepted from a listener: its holder's, when one process of the person's holds the
        // listeners that could have taken it.
        std::optional<Key> server;
        bool accepted = false;
        for (const auto& listener : sockets) {
            if (listener.state != kListening || listener.family != socket.family ||
                listener.localPort != socket.localPort ||
                (!isUnspecified(listener.localAddress) &&
                 listener.localAddress != socket.localAddress))
                continue;
            const auto owner = listener.uid == person ? ownerOf(listener.inode) : std::nullopt;
            if (accepted && server != owner)
                return std::nullopt;
            accepted = true;
            server = owner;
        }
        if (accepted)
            return server;
        const auto it =
            m_connectors.find(Endpoint{socket.family, socket.remoteAddress, socket.remotePort});
        return it == m_connectors.end() ? std::nullopt : it->second.process;
    };

    std::vector<TcpTrafficLedger::Closed> out;
    out.reserve(freed.size());
    for (const auto& socket : freed) {
        TcpTrafficLedger::Closed closed;
        closed.counters = ByteCounters{socket.receivedBytes, socket.sentBytes};
        if (const auto seen = m_seen.find(socket.cookie); socket.cookie && seen != m_seen.end()) {
            closed.inode = seen->second.inode;
            // Seen open but never placed (it had moved nothing then): its likely holder.
            if (seen->second.uid == person && !seen->second.placed)
                closed.holder = likelyHolder(socket);
            m_seen.erase(seen);
        } else {
            closed.holder = likelyHolder(socket);
        }
        if (closed.inode || closed.holder)
            out.push_back(closed);
    }

    // Sockets that left the dumps long ago and were never reported freed: the notice was lost.
    std::vector<std::uint64_t> lost;
    for (auto it = m_seen.begin(); it != m_seen.end();)
        if (at - it->second.at > static_cast<double>(closeMemory.count()) || at < it->second.at) {
            lost.push_back(it->second.inode);
            it = m_seen.erase(it);
        } else {
            ++it;
        }
    if (!lost.empty()) {
        std::lock_guard lock(m_lock);
        m_ledger.forget(lost);
    }
    return out;
}

NetworkSnapshot LinuxNetworkSampler::capture(std::stop_token stop,
                                             std::optional<ByteCounters>* loopback)
{
    const auto reading = interfaceReading(loopback);
    const double at = m_options.clock();
    NetworkSnapshot snapshot;
    {
        std::lock_guard lock(m_lock);
        snapshot.throughput =
            m_interfaceDiffer.rate(CounterSample{reading.name, {reading.inB, reading.outB}, at});
    }
    snapshot.totals = NetworkInterfaceTotals::make(reading.label, reading.inB, reading.outB);
    snapshot.capturedAt = std::chrono::system_clock::now();
    if (isSandboxed())
        return snapshot;

    int error = 0;
    const auto sockets = m_options.dumpTcp(&error);
    if (!sockets) {
        snapshot.note = std::string(breakdownFailedNote);
        return snapshot;
    }
    // After the dump: a socket freed while it was read is in both, and counts what it ended
    // with.
    const auto freed =
        m_options.closedTcp ? m_options.closedTcp() : std::vector<platform::TcpSocketCounters>{};

    // Held to the end: the socket owners and remembered main processes are this capture's.
    std::lock_guard captureLock(m_captureLock);
    std::vector<OwnProcess> processes;
    std::map<TcpTrafficLedger::ProcessKey, TcpTrafficLedger::Totals> totals;
    ProcessThroughputDiffer::Result rates;
    {
        processes = placeSockets(*sockets, at, stop);
        std::vector<TcpTrafficLedger::Holding> holdings;
        holdings.reserve(processes.size());
        std::map<TcpTrafficLedger::ProcessKey, std::vector<std::uint64_t>> held;
        for (const auto& socket : *sockets)
            if (const auto it = m_socketOwners.find(socket.inode);
                it != m_socketOwners.end() && it->second)
                held[*it->second].push_back(socket.inode);
        for (const auto& process : processes) {
            const TcpTrafficLedger::ProcessKey key{process.pid, process.stat.startTicks};
            auto it = held.find(key);
            holdings.push_back(
                {key, it == held.end() ? std::vector<std::uint64_t>{} : std::move(it->second)});
        }
        const auto closed = attributeCloses(freed, *sockets, at);
        std::lock_guard lock(m_lock);
        totals = m_ledger.update(holdings, *sockets, closed);
        std::map<std::int32_t, ByteCounters> counters;
        for (const auto& [key, total] : totals)
            if (total.counters.received + total.counters.sent > 0)
                counters[key.first] = total.counters;
        rates = m_processDiffer.rates(counters, at);
    }

    const auto& bootTime = *m_options.bootTime;
    auto& resolver = *m_options.resolver;
    std::vector<NetworkAppUsage> apps;
    std::unordered_map<std::string, std::size_t> appIndex;
    std::unordered_map<std::string, AppIdentity> identities;
    // A process may be stopped when the policy allows it and neither its own name nor its
    // application's is a protected one. A program that hides itself is never stoppable, so how
    // it shows is looked up in /proc only for a process nothing else rules out: run as root,
    // none is, and the capture looks up nothing.
    const auto stoppableAs = [this](const OwnProcess& process, const AppIdentity& identity) {
        return m_options.policy.mayTerminate(process.pid, m_options.policy.userID,
                                             process.stat.isKernelThread(), process.stat.comm,
                                             identity.bundleID, std::nullopt,
                                             process.stat.startTicks, ProgramSight::shown) &&
               !ProtectedProcess::isProtected(identity.name, identity.bundleID) &&
               TerminationPolicy::sightOf(process.pid, m_options.proc, m_options.policy.userID) !=
                   ProgramSight::hidden;
    };
    for (auto& process : processes) {
        const auto& total = totals.at({process.pid, process.stat.startTicks});
        if (total.counters.received + total.counters.sent <= 0)
            continue;
        process.executable =
            resolver.executablePath(process.pid, process.stat.startTicks, process.stat.image);
        const auto identity = resolver.identity(process.pid, process.stat.startTicks,
                                                process.stat.comm, process.executable);
        const auto rate = rates.perProcess.count(process.pid) ? rates.perProcess.at(process.pid)
                                                              : NetworkThroughput::unknown();
        const bool stoppable = stoppableAs(process, identity);
        // The kernel cuts a command name at 15 characters; the row names the whole program.
        const auto name = resolver.fullName(process.pid, process.stat.startTicks, process.stat.comm,
                                            process.executable);
        const auto usage = NetworkProcessUsage::make(
            "pid:" + std::to_string(process.pid), process.pid, name, total.counters.received,
            total.counters.sent, rate, total.connectionCount, stoppable,
            bootTime.dateOfStart(process.stat.startTicks));
        const bool isMain = LinuxAppGrouping::isMainExecutable(identity, process.executable);
        auto [it, fresh] = appIndex.emplace(identity.key, apps.size());
        if (fresh) {
            identities.emplace(identity.key, identity);
            apps.push_back(NetworkAppUsage::make(
                identity.key, identity.name, identity.bundleID, identity.symbol,
                identity.appBundlePath, usage.downloadBytes, usage.uploadBytes, rate, name,
                usage.connectionCount, {usage}, stoppable,
                isMain ? std::optional<NetworkProcessUsage>(usage) : std::nullopt));
            continue;
        }
        auto& app = apps[it->second];
        if (!app.mainProcess && isMain)
            app.mainProcess = usage;
        // The top process stays unless this one moved more than its first process of that name.
        for (const auto& existing : app.processes)
            if (existing.name == app.topProcessName) {
                if (existing.totalBytes() < usage.totalBytes())
                    app.topProcessName = usage.name;
                break;
            }
        app.processes.push_back(usage);
        app.downloadBytes = saturatingAdd(app.downloadBytes, usage.downloadBytes);
        app.uploadBytes = saturatingAdd(app.uploadBytes, usage.uploadBytes);
        app.connectionCount = saturatingAdd(app.connectionCount, usage.connectionCount);
        app.throughput = sumRates(app.throughput, rate);
        app.isTerminable = app.isTerminable || stoppable;
    }

    // An application whose main process moved no bytes still gets it, when it runs.
    for (auto& app : apps) {
        if (app.mainProcess)
            continue;
        const auto& identity = identities.at(app.id);
        if (!identity.mainExecutable && !identity.mainCommand)
            continue;
        for (auto& process : processes) {
            if (!process.executable)
                process.executable = resolver.executablePath(process.pid, process.stat.startTicks,
                                                             process.stat.image);
            if (!LinuxAppGrouping::isMainExecutable(identity, process.executable))
                continue;
            if (resolver
                    .identity(process.pid, process.stat.startTicks, process.stat.comm,
                              process.executable)
                    .key != app.id)
                continue;
            const bool stoppable = stoppableAs(process, identity);
            app.mainProcess =
                NetworkProcessUsage::make("pid:" + std::to_string(process.pid), process.pid,
                                          identity.name, 0, 0, NetworkThroughput::unknown(), 0,
                                          stoppable, bootTime.dateOfStart(process.stat.startTicks));
            m_mainProcesses[app.id] = {process.pid, process.stat.startTicks};
            break;
        }
    }
    for (auto& app : apps)
        if (app.mainProcess)
            app.isTerminable = app.mainProcess->isTerminable;

    snapshot.apps = std::move(apps);
    snapshot.perAppAvailable = true;
    snapshot.terminationAvailable = true;
    return snapshot;
}

} // namespace varnelle
