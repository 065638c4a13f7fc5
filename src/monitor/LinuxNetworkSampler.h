#pragma once

#include "core/network/NetworkSnapshot.h"
#include "core/network/ThroughputDiffer.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/TcpTrafficLedger.h"
#include "monitor/TerminationPolicy.h"
#include "platform/NetInterfaces.h"
#include "platform/ProcFs.h"
#include "platform/SockDiag.h"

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
// joined to the sockets in /proc/<pid>/fd and kept as running totals; UDP and other users'
// traffic are in no application and show as the unattributed part of the interface rate.
class LinuxNetworkSampler {
public:
    using TcpDump = std::function<std::optional<std::vector<platform::TcpSocketCounters>>(int*)>;

    struct Options {
        platform::NetInterfaces net;
        platform::ProcFs proc;
        std::function<double()> clock; // monotonic seconds; the raw clock when empty
        TcpDump dumpTcp;               // a platform::TcpSocketReader when empty
        TerminationPolicy policy = TerminationPolicy::current();
        std::shared_ptr<LinuxProcessIdentityResolver> resolver; // a new one when empty
        std::function<bool()> isSandboxed;                      // the classic edition when empty
    };

    static constexpr std::string_view breakdownFailedNote =
        "Varnelle couldn't break your traffic down by app just now. The totals above are real "
        "either way.";

    LinuxNetworkSampler();
    explicit LinuxNetworkSampler(Options options);

    // Throws NetworkError::readFailed when the interface list cannot be read, CancellationError
    // when stopped.
    NetworkSnapshot capture(std::stop_token stop = {});
    InterfaceReading interfaceReading() const;
    // Forgets both rate baselines: the next capture's rates are unmeasured.
    void resetBaseline();
    bool isSandboxed() const { return m_options.isSandboxed(); }
    // How many captures looked through processes' open files to find who holds which socket.
    std::uint64_t socketWalkCount() const;

    // Every this often a capture reads every process's open files, so a socket that changed
    // hands (passed to another process, or kept by a child after its parent closed it) is
    // placed right again. In between only new sockets, and sockets whose holder ended, are
    // looked for, and only the processes known to matter are read; a process that holds as
    // many open files as when it was last read is taken as holding the same ones (a socket
    // opened as another file closed waits for the next full pass).
    static constexpr std::chrono::seconds fullPassInterval{30};

private:
    struct OwnProcess {
        std::int32_t pid = 0;
        platform::ProcessStat stat;
        std::optional<std::string> executable;
    };

    std::optional<OwnProcess> ownProcess(std::int32_t pid,
                                         std::optional<std::uint64_t> startTicks) const;
    // Every process of the person's; the others are remembered in m_notOwn.
    std::vector<OwnProcess> ownProcesses(std::stop_token stop);
    // The sockets a process holds open. Listed afresh when `fresh`, or when its count of open
    // files is not what it was at its last listing; otherwise that listing is kept.
    std::vector<std::uint64_t> socketsOf(const OwnProcess& process, bool fresh);
    // Brings the socket owners up to date with this dump; returns the processes read.
    std::vector<OwnProcess> placeSockets(const std::vector<platform::TcpSocketCounters>& sockets,
                                         double at, std::stop_token stop);

    Options m_options;
    std::once_flag m_bootTimeOnce; // /proc/stat is costly to generate; boot time never changes
    std::optional<std::int64_t> m_bootTime;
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
    };
    std::unordered_map<std::int32_t, Listing> m_listings;
    // Processes found to be no one's the sampler can place sockets on (kernel threads, other
    // people's), not read again between full passes.
    std::unordered_set<std::int32_t> m_notOwn;
    std::optional<double> m_lastFullPass;
    std::uint64_t m_socketWalks = 0;
};

} // namespace varnelle
