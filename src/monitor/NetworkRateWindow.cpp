/*
 * Works out network rates by comparing a snapshot's cumulative byte counts with those of earlier
 * readings. apply() copies the counts into a Reading, picks the stored readings that can serve as
 * baselines, and writes a rate for the interface, the loopback, each process and each app. Only
 * then does the new reading join the deque, so it is never its own baseline. The deque stays
 * ordered by time, which both the choice of baseline and the trimming depend on.
 */
#include "monitor/NetworkRateWindow.h"

#include "core/base/Saturating.h"
#include "core/network/ThroughputDiffer.h"

namespace varnelle {

namespace {

bool grewFrom(const ByteCounters& before, const ByteCounters& now)
{
    // Both directions must hold: if one counter went down, the pair is taken as restarted and no
    // rate is made from either.
    return now.received >= before.received && now.sent >= before.sent;
}

NetworkThroughput rateBetween(const ByteCounters& before, const ByteCounters& now, double seconds)
{
    return NetworkThroughput::make(
        ThroughputDiffer::ratePerSecond(saturatingSub(now.received, before.received), seconds),
        ThroughputDiffer::ratePerSecond(saturatingSub(now.sent, before.sent), seconds), true);
}

} // namespace

void NetworkRateWindow::reset()
{
    m_readings.clear();
    m_local = NetworkThroughput::unknown();
}

NetworkRateWindow::ProcessKey NetworkRateWindow::keyOf(const NetworkProcessUsage& process)
{
    // The start time keeps a reused pid from inheriting the old process's counts; -1 stands in
    // when it is unknown.
    return {process.pid, process.startedAt ? static_cast<std::int64_t>(
                                                 process.startedAt->time_since_epoch().count())
                                           : std::int64_t(-1)};
}

NetworkRateWindow::Reading NetworkRateWindow::readingOf(const NetworkSnapshot& snapshot,
                                                        std::optional<ByteCounters> loopback,
                                                        double at)
{
    Reading reading;
    reading.at = at;
    reading.interface = CounterSample{snapshot.totals.interfaceName,
                                      {snapshot.totals.downloadBytes, snapshot.totals.uploadBytes},
                                      at};
    reading.loopback = loopback;
    for (const auto& app : snapshot.apps)
        for (const auto& process : app.processes)
            reading.processes[keyOf(process)] = {process.downloadBytes, process.uploadBytes};
    return reading;
}

void NetworkRateWindow::apply(NetworkSnapshot& snapshot, std::optional<ByteCounters> loopback,
                              double at)
{
    auto current = readingOf(snapshot, loopback, at);
    // The baselines: readings far enough back to measure against and recent enough to say
    // what is happening now, oldest first, so each rate spans as much of the window as it can.
    std::vector<const Reading*> earlier;
    for (const auto& reading : m_readings) {
        const double age = at - reading.at;
        if (age >= ThroughputDiffer::minimumInterval && age <= span)
            earlier.push_back(&reading);
    }
    const auto measure = [&](auto counterOf) {
        const std::optional<ByteCounters> now = counterOf(current);
        if (!now)
            return NetworkThroughput::unknown();
        // The oldest usable baseline wins. With received counts of 5000, then 100, and 900 now,
        // 5000 is passed over because the counter fell, and the rate comes from the 800 bytes
        // since the second reading.
        for (const auto* reading : earlier)
            if (const std::optional<ByteCounters> before = counterOf(*reading);
                before && grewFrom(*before, *now))
                return rateBetween(*before, *now, at - reading->at);
        return NetworkThroughput::unknown();
    };

    const auto& source = current.interface.source;
    snapshot.throughput = measure([&](const Reading& r) -> std::optional<ByteCounters> {
        // Counts of another interface are not comparable, so a switch leaves the rate unmeasured
        // until the new source has a baseline.
        if (r.interface.source != source || source.empty())
            return std::nullopt;
        return r.interface.counters;
    });
    m_local = measure([](const Reading& r) { return r.loopback; });

    for (auto& app : snapshot.apps) {
        // Stays empty until a process has a measured rate, so an app without one reads as
        // unmeasured and not as zero.
        std::optional<NetworkThroughput> sum;
        for (auto& process : app.processes) {
            const auto key = keyOf(process);
            process.throughput = measure([&](const Reading& r) -> std::optional<ByteCounters> {
                const auto it = r.processes.find(key);
                if (it == r.processes.end())
                    return std::nullopt;
                return it->second;
            });
            if (!process.throughput.isMeasured)
                continue;
            sum =
                sum ? NetworkThroughput::make(saturatingAdd(sum->downloadBytesPerSec,
                                                            process.throughput.downloadBytesPerSec),
                                              saturatingAdd(sum->uploadBytesPerSec,
                                                            process.throughput.uploadBytesPerSec))
                    : process.throughput;
        }
        app.throughput = sum.value_or(NetworkThroughput::unknown());
        if (app.mainProcess)
            for (const auto& process : app.processes)
                if (keyOf(process) == keyOf(*app.mainProcess))
                    app.mainProcess->throughput = process.throughput;
    }

    if (!m_readings.empty() && at < m_readings.back().at)
        return; // a late reading: measured, but no baseline for newer ones
    // The earlier pointers refer into this deque and source into current, so both are changed only
    // after the last measure() call.
    m_readings.push_back(std::move(current));
    while (!m_readings.empty() && at - m_readings.front().at > span)
        m_readings.pop_front();
}

} // namespace varnelle
