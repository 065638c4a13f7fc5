#pragma once

#include "core/NetworkSnapshot.h"
#include "core/ThroughputDiffer.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/TcpTrafficLedger.h"
#include "monitor/TerminationPolicy.h"
#include "platform/NetInterfaces.h"
#include "platform/ProcFs.h"
#include "platform/SockDiag.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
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
        TcpDump dumpTcp;               // SockDiag::dumpTcp when empty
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

private:
    Options m_options;
    std::once_flag m_bootTimeOnce; // /proc/stat is costly to generate; boot time never changes
    std::optional<std::int64_t> m_bootTime;
    std::mutex m_lock; // guards the differs and the ledger
    ThroughputDiffer m_interfaceDiffer;
    ProcessThroughputDiffer m_processDiffer;
    TcpTrafficLedger m_ledger;
};

} // namespace varnelle
