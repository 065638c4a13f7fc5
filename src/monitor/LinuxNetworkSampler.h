#pragma once

#include "core/network/NetworkSnapshot.h"
#include "core/network/ThroughputDiffer.h"
#include "monitor/BootTime.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/TcpTrafficLedger.h"
#include "monitor/TerminationPolicy.h"
#include "platform/NetInterfaces.h"
#include "platform/ProcFs.h"
#include "platform/ProcessFileCache.h"
#include "platform/SockDiag.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varnelle {

// The measured interface and its counters.
struct InterfaceReading {
    std::string label; // "wlp2s0 · Wi-Fi"; "No active network" when none is up
    std::int64_t inB = 0;
    std::int64_t outB = 0;
    std::string name; // empty when no interface is up

    bool operator==(const InterfaceReading&) const = default;
};

// One reading of the machine's network traffic: the default-route interface with its rate,
// and, outside the sandbox, the TCP traffic of the person's own processes grouped by
// application. Per-process bytes come from a socket-diagnostics dump (tcp_info counters)
// joined to the sockets in /proc/<pid>/fd and kept as running totals, completed by the last
// counters the kernel reports of each socket it frees (connections that opened and closed
// between two readings included); UDP and other users' traffic are in no application and
// show as the unattributed part of the interface rate.
class LinuxNetworkSampler {
public:
    using TcpDump = std::function<std::optional<std::vector<platform::TcpSocketCounters>>(int*)>;
    // The TCP sockets the kernel freed since the last call, with their last counters.
    using TcpCloses = std::function<std::vector<platform::TcpSocketCounters>()>;

    struct Options {
        platform::NetInterfaces net;
        platform::ProcFs proc;
        std::function<double()> clock; // monotonic seconds; the raw clock when empty
        TcpDump dumpTcp;               // a platform::TcpSocketReader when empty
        // A platform::TcpCloseWatch when empty and dumpTcp is too; none otherwise.
        TcpCloses closedTcp;
        TerminationPolicy policy = TerminationPolicy::current();
        std::shared_ptr<LinuxProcessIdentityResolver> resolver; // a new one when empty
        std::function<bool()> isSandboxed;                      // the classic edition when empty
        // The boot time processes' start dates are worked out from: the process sampler's,
        // so a stop names the process as the controller dates it. When empty, the one reading of
        // the system's /proc all samplers share (one of its own for another root).
        std::shared_ptr<const BootTime> bootTime;
        // Where processes' stat files are read: the process sampler's kept handles, so a
        // process's file is opened once for both samplers and the list of processes is taken
        // once while no process has started. One of the sampler's own when empty.
        std::shared_ptr<platform::ProcessFileCache> files;
        // How many files a process holds open, none when unknown: proc.openFileCount when empty.
        std::function<std::optional<std::size_t>(pid_t)> openFileCount;
    };

    static constexpr std::string_view breakdownFailedNote =
        "Varnelle couldn't break your traffic down by app just now. The totals above are real "
        "either way.";

    LinuxNetworkSampler();
    explicit LinuxNetworkSampler(Options options);

    // Throws NetworkError::readFailed when the interface list cannot be read, CancellationError
    // when stopped. `loopback`, when given, receives the loopback interface's counters from
    // the same reading of the interfaces (none without a loopback interface).
    NetworkSnapshot capture(std::stop_token stop = {},
                            std::optional<ByteCounters>* loopback = nullptr);
    InterfaceReading interfaceReading() const;
    // Forgets both rate baselines: the next capture's rates are unmeasured.
    void resetBaseline();
    bool isSandboxed() const { return m_options.isSandboxed(); }
    // How many captures looked through processes' open files to find who holds which socket.
    std::uint64_t socketWalkCount() const;
    // How many times a process's open files were read (one listing of one process each).
    std::uint64_t socketListingCount() const;

    // Who holds which socket is known from listings of each process's open files, kept from
    // one capture to the next. A listing is read again when the process has none, when it
    // may have run since (see checkFiles) and its count of open files (which kernels from
    // 6.2 report without reading them; none before) is not what it was, or when it holds a
    // connection the kernel no longer reports: a process that closed one connection and opened
    // another between two captures holds as many files as before. Most of a machine's
    // processes sleep through many captures, and theirs are neither counted nor read.
    //
    // Every capture reads again the listings of the processes holding placed sockets under
    // that rule, so a socket one of them gave away (kept by a child after the parent closed
    // it, or handed to another process) is looked for at once. A new socket, or one whose
    // holder ended or gave it away, is looked for among the processes known to matter first,
    // then, once it has moved bytes, among the others whose listing is out of date or holds
    // it (those holding thousands of files last, see bulkyListing): one that moved none adds
    // nothing to anyone's figures yet, and where programs open connections all the time each would
    // otherwise cost a walk of everyone.
    //
    // Every fullPassInterval a capture goes through every process: the person's quiet
    // processes and applications' main programs are found, and the listings and remembered
    // processes of those that ended are dropped. Listings are still only read under the rule
    // above, and when every socket of the person's that moved bytes is shown by the listing
    // of a process known to hold a socket, only those holders' listings are: the others are taken
    // as they stand when current, and a process whose listing is out of date (its files keep
    // changing: a build, a browser) adds nothing to that pass. Otherwise the others are read, in
    // pid order, only until every such socket shows in a listing: a socket's holder is looked
    // for only while no listing shows the socket, and only among the processes of the account
    // the kernel names for it.
    // Who holds each socket comes out as
    // the pass would otherwise find it, but for one case: of several processes sharing a socket,
    // one that is not its holder and whose files changed since it was last read (it took a copy of
    // the socket since, most often) is not named in the holder's place, as the lower pid
    // would be, until a pass reads it. The bytes are counted once either way.
    static constexpr std::chrono::seconds fullPassInterval{30};
    // Between passes, the processes whose listing is out of date and that hold more files than
    // this are read after every other one, and only while a socket looked for is still
    // unplaced.
    static constexpr std::size_t bulkyListing = 1024;
    // Every this often the full pass reads the open files of every process holding a placed
    // socket whatever its listing says, but for those that have not run since it was read. Only
    // this sees a holder that swapped a socket for another file (as many open files) while
    // another process, its child most often, holds the socket too: the socket its listing no
    // longer shows is then looked for among the others. The bytes are counted once either way,
    // only perhaps for the wrong one of the two until then.
    static constexpr std::chrono::seconds freshWalkInterval{300};
    // How long a socket that left the dumps is waited for to be freed, and a process seen
    // connected to an address and port is taken for the one connecting there.
    static constexpr std::chrono::seconds closeMemory{600};
    static constexpr std::chrono::seconds connectorMemory{60};

private:
    struct OwnProcess {
        std::int32_t pid = 0;
        platform::ProcessStat stat;
        std::optional<std::string> executable;
        // The scheduler's run time and run count of its one thread, read with `stat`.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> runs;
    };

    InterfaceReading interfaceReading(std::optional<ByteCounters>* loopback) const;
    // `kernelThread`, when given, receives the start time of a kernel thread read.
    std::optional<OwnProcess>
    ownProcess(std::int32_t pid, std::optional<std::uint64_t> startTicks,
               std::optional<std::uint64_t>* kernelThread = nullptr) const;
    // Every process of the person's; the others are remembered in m_notOwn.
    std::vector<OwnProcess> ownProcesses(std::stop_token stop);
    // The sockets a process holds open. Listed afresh when `fresh` or when its listing is out
    // of date (see listingIsCurrent); otherwise that listing is kept. `counted`, when given, is
    // its count of open files taken just before (not counted again).
    std::vector<std::uint64_t> socketsOf(const OwnProcess& process, bool fresh,
                                         const std::unordered_set<std::uint64_t>& dumped,
                                         const std::optional<std::size_t>* counted = nullptr);
    struct Listing;
    // What tells whether a process's files are still those of its listing.
    struct FilesCheck {
        bool unchanged = false; // not one of its threads ran since (see unchangedSince)
        std::optional<std::size_t> openFiles;
        // Its threads' run counts when it has several and the kernel does not count open
        // files, read now: kept with a listing read next.
        std::optional<std::vector<platform::ProcFs::ThreadRuns>> threads;
    };
    // `counted`, when given, is the process's count of open files taken just before; otherwise
    // its files are counted here, unless it has not run since its listing was read.
    FilesCheck checkFiles(const Listing* listing, const OwnProcess& process,
                          const std::optional<std::size_t>* counted) const;
    // The processor ticks of all its threads, as its stat line gives them.
    static std::uint64_t ticksOf(const OwnProcess& process);
    // The sockets in the process's listing when that listing is current, by `checked` when
    // given (see checkFiles).
    std::optional<std::vector<std::uint64_t>>
    currentSockets(const OwnProcess& process, const FilesCheck* checked,
                   const std::unordered_set<std::uint64_t>& dumped);
    // Whether the process's files are those `listing` was read from: the listing is its, and
    // its one thread is not running and has not run since (the same run time and run count as
    // read just before the listing was). Only a process's own threads open and close its
    // files, so its open files cannot have changed, whatever their count would say.
    static bool unchangedSince(const Listing& listing, const OwnProcess& process);
    // Whether every socket of the person's has a holder that runs and, by its listing (read
    // again when out of date, or when `fresh` as socketsOf reads it), still holds it, and every
    // other socket's holder too. The holders' listings go into `found`, whatever the answer.
    bool placedOnCurrentHolders(
        const std::vector<platform::TcpSocketCounters>& sockets,
        const std::vector<OwnProcess>& processes, const std::unordered_set<std::uint64_t>& dumped,
        bool fresh, std::map<TcpTrafficLedger::ProcessKey, std::vector<std::uint64_t>>& found,
        std::stop_token stop);
    // Whether `listing` still says what the process holds: its files unchanged, or as many
    // open files as then (`openFiles`, none when unknown); and every connection it held then
    // still open. Notes the listed sockets now connected, so a later close is seen.
    static bool listingIsCurrent(Listing& listing, bool unchanged,
                                 std::optional<std::size_t> openFiles,
                                 const std::unordered_set<std::uint64_t>& dumped);
    // Brings the socket owners up to date with this dump; returns the processes read.
    std::vector<OwnProcess> placeSockets(const std::vector<platform::TcpSocketCounters>& sockets,
                                         double at, std::stop_token stop);
    // The sockets freed since the last capture, each with the process its bytes count for:
    // the one found holding it when a reading saw it open; for one of the person's that no
    // reading placed, the holder of the listening socket that accepted it, or else the one
    // process of the person's seen lately connected to the same address and port.
    std::vector<TcpTrafficLedger::Closed>
    attributeCloses(const std::vector<platform::TcpSocketCounters>& freed,
                    const std::vector<platform::TcpSocketCounters>& sockets, double at);

    Options m_options;
    std::mutex m_lock; // guards the differs and the ledger
    ThroughputDiffer m_interfaceDiffer;
    ProcessThroughputDiffer m_processDiffer;
    TcpTrafficLedger m_ledger;

    // Serialises captures and guards what follows.
    mutable std::mutex m_captureLock;
    // The person's process holding each dumped socket (none: nobody the sampler can see).
    std::unordered_map<std::uint64_t, std::optional<TcpTrafficLedger::ProcessKey>> m_socketOwners;
    // The main process found for each application, read again between full passes.
    std::map<std::string, TcpTrafficLedger::ProcessKey> m_mainProcesses;
    // Each process's sockets as last listed, with its count of open files then.
    struct Listing {
        std::uint64_t startTicks = 0;
        std::optional<std::size_t> openFiles;
        std::vector<std::uint64_t> sockets;
        // Those of `sockets` the kernel reported as TCP sockets when the listing was last
        // looked at (the others are other kinds of socket, or not connected yet).
        std::vector<std::uint64_t> connected;
        std::uint64_t readIn = 0; // the capture that read it
        // The process's run time and run count read before the listing was (see
        // unchangedSince); none for a process with several threads.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> runs;
        // Each thread's run time and run count read before the listing was, for a process of
        // several threads on a kernel that does not count open files (see checkFiles).
        std::optional<std::vector<platform::ProcFs::ThreadRuns>> threads;
        std::uint64_t ticks = 0; // the process's processor ticks then, all threads'
    };
    std::unordered_map<std::int32_t, Listing> m_listings;
    // Processes found to be no one's the sampler can place sockets on (kernel threads, other
    // people's), not read again between full passes.
    std::unordered_set<std::int32_t> m_notOwn;
    // The kernel threads the last full pass found, by pid, with their start times.
    std::unordered_map<std::int32_t, std::uint64_t> m_kernelThreads;
    std::optional<double> m_lastFullPass;
    std::optional<double> m_lastFreshWalk;
    // Every TCP socket a reading saw, by cookie, until the kernel says it freed it (or, should
    // that notice be lost, for closeMemory after it was last seen).
    struct Seen {
        std::uint64_t inode = 0;
        uid_t uid = 0;
        double at = 0;
        bool placed = false; // a reading found its holder: the ledger counts it
    };
    std::unordered_map<std::uint64_t, Seen> m_seen;
    // Who of the person's was last seen connected to each remote address and port, and when:
    // none once two processes, or someone else's, were.
    struct Endpoint {
        int family = 0;
        std::array<std::uint32_t, 4> address{};
        std::uint16_t port = 0;
        auto operator<=>(const Endpoint&) const = default;
    };
    struct Connector {
        std::optional<TcpTrafficLedger::ProcessKey> process;
        double at = 0;
    };
    std::map<Endpoint, Connector> m_connectors;
    std::uint64_t m_captures = 0;
    std::uint64_t m_socketWalks = 0;
    std::uint64_t m_socketListings = 0;
};

} // namespace varnelle
