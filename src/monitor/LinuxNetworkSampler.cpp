#include "monitor/LinuxNetworkSampler.h"

#include "core/AppConfig.h"
#include "core/Errors.h"
#include "core/ProtectedProcess.h"
#include "core/Saturating.h"
#include "monitor/LinuxAppGrouping.h"
#include "monitor/NetworkError.h"
#include "platform/RawMonotonicClock.h"

#include <chrono>
#include <map>
#include <unordered_map>

namespace varnelle {

NetworkError NetworkError::readFailed(const std::string& what)
{
    return NetworkError(Kind::readFailed, std::string(AppConfig::Brand::productName) +
                                              " couldn't read " + what + " from macOS.");
}

namespace {

struct OwnProcess {
    std::int32_t pid = 0;
    platform::ProcessStat stat;
    std::optional<std::string> executable;
};

std::optional<Date> startDate(std::uint64_t startTicks, std::optional<std::int64_t> bootTime)
{
    if (!bootTime)
        return std::nullopt;
    const auto perSecond = static_cast<std::uint64_t>(platform::ProcFs::clockTicksPerSecond());
    return Date(std::chrono::seconds(*bootTime)) +
           std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(
               static_cast<std::int64_t>(startTicks / perSecond) * 1'000'000 +
               static_cast<std::int64_t>((startTicks % perSecond) * 1'000'000 / perSecond)));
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
    if (!m_options.dumpTcp)
        m_options.dumpTcp = [](int* error) { return platform::SockDiag::dumpTcp(error); };
    if (!m_options.resolver)
        m_options.resolver = std::make_shared<LinuxProcessIdentityResolver>(
            m_options.proc, LinuxProcessIdentityResolver::IndexLoader{}, m_options.policy);
    if (!m_options.isSandboxed)
        m_options.isSandboxed = [] { return AppConfig::edition() == AppConfig::Edition::classic; };
}

InterfaceReading LinuxNetworkSampler::interfaceReading() const
{
    const auto active = m_options.net.active();
    if (!active)
        throw NetworkError::readFailed("the list of network interfaces");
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

NetworkSnapshot LinuxNetworkSampler::capture(std::stop_token stop)
{
    const auto reading = interfaceReading();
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

    // The person's own processes and the sockets they hold.
    std::vector<OwnProcess> processes;
    std::vector<TcpTrafficLedger::Holding> holdings;
    for (const pid_t pid : m_options.proc.processIDs()) {
        if (stop.stop_requested())
            throw CancellationError();
        const auto reading = m_options.proc.readProcess(pid, platform::ProcFs::Detail::owner);
        if (!reading || reading->stat.isZombie() || reading->uid != m_options.policy.userID)
            continue;
        processes.push_back({pid, reading->stat, std::nullopt});
        holdings.push_back({{pid, reading->stat.startTicks}, m_options.proc.socketInodes(pid)});
    }
    std::map<TcpTrafficLedger::ProcessKey, TcpTrafficLedger::Totals> totals;
    ProcessThroughputDiffer::Result rates;
    {
        std::lock_guard lock(m_lock);
        totals = m_ledger.update(holdings, *sockets);
        std::map<std::int32_t, ByteCounters> counters;
        for (const auto& [key, total] : totals)
            if (total.counters.received + total.counters.sent > 0)
                counters[key.first] = total.counters;
        rates = m_processDiffer.rates(counters, at);
    }

    std::call_once(m_bootTimeOnce, [this] { m_bootTime = m_options.proc.bootTimeSeconds(); });
    const auto bootTime = m_bootTime;
    auto& resolver = *m_options.resolver;
    std::vector<NetworkAppUsage> apps;
    std::unordered_map<std::string, std::size_t> appIndex;
    std::unordered_map<std::string, AppIdentity> identities;
    for (auto& process : processes) {
        const auto& total = totals.at({process.pid, process.stat.startTicks});
        if (total.counters.received + total.counters.sent <= 0)
            continue;
        process.executable = resolver.executablePath(process.pid);
        const auto identity = resolver.identity(process.pid, process.stat.startTicks,
                                                process.stat.comm, process.executable);
        const auto rate = rates.perProcess.count(process.pid) ? rates.perProcess.at(process.pid)
                                                              : NetworkThroughput::unknown();
        const bool stoppable =
            m_options.policy.mayTerminate(process.pid, m_options.policy.userID,
                                          process.stat.isKernelThread(), process.stat.comm,
                                          identity.bundleID) &&
            !ProtectedProcess::isProtected(identity.name, identity.bundleID);
        const auto usage = NetworkProcessUsage::make(
            "pid:" + std::to_string(process.pid), process.pid, process.stat.comm,
            total.counters.received, total.counters.sent, rate, total.connectionCount, stoppable,
            startDate(process.stat.startTicks, bootTime));
        const bool isMain = LinuxAppGrouping::isMainExecutable(identity, process.executable);
        auto [it, fresh] = appIndex.emplace(identity.key, apps.size());
        if (fresh) {
            identities.emplace(identity.key, identity);
            apps.push_back(NetworkAppUsage::make(
                identity.key, identity.name, identity.bundleID, identity.symbol,
                identity.appBundlePath, usage.downloadBytes, usage.uploadBytes, rate,
                process.stat.comm, usage.connectionCount, {usage}, stoppable,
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
                process.executable = resolver.executablePath(process.pid);
            if (!LinuxAppGrouping::isMainExecutable(identity, process.executable))
                continue;
            if (resolver
                    .identity(process.pid, process.stat.startTicks, process.stat.comm,
                              process.executable)
                    .key != app.id)
                continue;
            const bool stoppable = m_options.policy.mayTerminate(
                process.pid, m_options.policy.userID, false, process.stat.comm, identity.bundleID);
            app.mainProcess =
                NetworkProcessUsage::make("pid:" + std::to_string(process.pid), process.pid,
                                          identity.name, 0, 0, NetworkThroughput::unknown(), 0,
                                          stoppable, startDate(process.stat.startTicks, bootTime));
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
