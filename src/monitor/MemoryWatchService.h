#pragma once

#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/NoticePosting.h"
#include "core/capabilities/SystemVitalsProvider.h"
#include "core/network/ThroughputDiffer.h"
#include "core/settings/JsonDates.h"
#include "core/settings/UserDefaults.h"
#include "core/vitals/MemoryWarning.h"
#include "monitor/LiveCountersReading.h"
#include "monitor/LiveSamples.h"
#include "monitor/MemoryWatchCore.h"
#include "monitor/MemoryWatching.h"
#include "monitor/SampleRing.h"
#include "monitor/TimerSource.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace varnelle {

// Watches memory in the background for as long as the application runs: every 15 s one
// vitals reading, the byte counters and, every second time, the application groups. Feeds the
// live histories, asks the core whether a warning applies, publishes it and announces a new
// one as a desktop notification that opens the performance page. Main thread only; the
// readings are taken on a worker.
class MemoryWatchService : public MemoryWatching {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds interval{15};
    static constexpr int sweepEveryTicks = 2;
    static constexpr double historyBreakAfter = 45;
    static constexpr int sweepLimit = 512;
    static constexpr std::string_view notificationPrefix = "varnelle.memory.";

    // Replaces the desktop notification when given (tests, other front ends).
    using Deliver = std::function<QCoro::Task<>(MemoryWarning)>;

    struct Dependencies {
        std::shared_ptr<SystemVitalsProvider> provider;
        std::shared_ptr<AppProcessGrouping> grouping;
        std::shared_ptr<LiveCountersReading> counters;
        std::shared_ptr<UserDefaults> defaults; // required (std::invalid_argument otherwise)
        Deliver deliver;
        std::shared_ptr<NoticePosting> notifications;
        TimerSource* timers = nullptr;   // the system timers when none
        std::function<Date()> wallClock; // the system clock when empty
    };

    explicit MemoryWatchService(Dependencies dependencies, QObject* parent = nullptr);
    // The engine's own capabilities as provider and grouping; no counters, no deliver.
    MemoryWatchService(const std::shared_ptr<MaintenanceEngine>& engine,
                       std::shared_ptr<UserDefaults> defaults,
                       std::shared_ptr<NoticePosting> notifications, QObject* parent = nullptr);
    ~MemoryWatchService() override;

    const std::optional<MemoryWarning>& warning() const override { return m_warning; }
    bool isRunning() const { return m_isRunning; }
    bool isMeasuring() const override { return m_isMeasuring; }
    const std::optional<std::string>& lastDeliveryError() const override
    {
        return m_lastDeliveryError;
    }
    SampleRing<VitalsSample>& vitalsHistory() { return m_vitalsHistory; }
    const SampleRing<VitalsSample>& vitalsHistory() const override { return m_vitalsHistory; }
    const SampleRing<NetworkRateSample>& networkHistory() const override
    {
        return m_networkHistory;
    }
    const SampleRing<DiskIOSample>& diskHistory() const override { return m_diskHistory; }
    bool diskReadable() const override { return m_diskReadable; }
    int tickCount() const { return m_tickCount; }

    // Starts the loop (nothing without a provider or when it already runs).
    void start();
    void stop();
    void enabledChanged(bool enabled) override;

    // The stored switch; anything but a stored boolean reads as on.
    static bool isEnabled(const UserDefaults& defaults);

    // `at` is in monotonic seconds, the stamp of every live history.
    void recordVitals(const SystemVitals& vitals, double at, bool cpuMeasured) override;
    void recordCounters(const std::optional<CounterSample>& network,
                        const std::optional<CounterSample>& disk, double at);

    // One tick; the loop calls it every interval.
    QCoro::Task<> sample();

private:
    static QCoro::Task<> loop(QPointer<MemoryWatchService> self, TimerSource* timers,
                              std::stop_token stop);
    void switchedOff();
    QCoro::Task<> postNotification(MemoryWarning warning);
    void setWarning(std::optional<MemoryWarning> warning);
    void setMeasuring(bool measuring);

    Dependencies m_deps;
    TimerSource& m_timers;

    std::optional<MemoryWarning> m_warning;
    bool m_isRunning = false;
    bool m_isMeasuring = false;
    std::optional<std::string> m_lastDeliveryError;
    SampleRing<VitalsSample> m_vitalsHistory;
    SampleRing<NetworkRateSample> m_networkHistory;
    SampleRing<DiskIOSample> m_diskHistory;
    bool m_diskReadable = false;

    ThroughputDiffer m_networkDiffer;
    ThroughputDiffer m_diskDiffer;
    MemoryWatchCore m_core;
    std::optional<std::stop_source> m_loop;
    int m_tickCount = 0;
};

} // namespace varnelle
