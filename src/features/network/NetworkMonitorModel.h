#pragma once

#include "core/network/NetworkSnapshot.h"
#include "monitor/ProcessEnding.h"
#include "monitor/QuitCoordinator.h"
#include "monitor/QuitRecovery.h"
#include "monitor/TimerSource.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

class ActivityStore;
struct NetworkStopTarget;
class AppEnvironment;
class NetworkMonitor;
class ProcessManager;

// The state behind the network page: its phase, the latest reading, the chosen tab, the
// person's picks, and every stop of a process or app, each verified before it is called
// closed. Main thread only; engine calls run on workers.
class NetworkMonitorModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, unavailable, loading, loaded, error };
    enum class Tab { overview, byApp, processes, heatmap, live };
    static constexpr std::array<Tab, 5> allTabs{Tab::overview, Tab::byApp, Tab::processes,
                                                Tab::heatmap, Tab::live};
    // Each tab's raw value and the title its chip shows, in the enumeration's order.
    struct TabInfo {
        Tab tab;
        std::string_view rawValue;
        std::string_view title;
    };
    static constexpr std::array<TabInfo, 5> kTabs{{
        {Tab::overview, "overview", "Overview"},
        {Tab::byApp, "byApp", "By App"},
        {Tab::processes, "processes", "Processes"},
        {Tab::heatmap, "heatmap", "Heatmap"},
        {Tab::live, "live", "Live"},
    }};
    static std::string_view title(Tab tab);
    static std::string_view rawValue(Tab tab);

    static constexpr std::chrono::seconds refreshInterval{2};
    static constexpr std::chrono::milliseconds checkPause{900};

    struct Dependencies {
        // Either may be null: the page then says the feature is unavailable, or stops
        // without being able to check or force.
        std::shared_ptr<NetworkMonitor> monitor;
        std::shared_ptr<ProcessManager> processManager;
        std::shared_ptr<ActivityStore> activityStore;
        std::string deviceName;
        TimerSource* timers = nullptr; // the system's when null
    };

    explicit NetworkMonitorModel(Dependencies deps, QObject* parent = nullptr);
    static Dependencies dependencies(AppEnvironment& env);
    ~NetworkMonitorModel() override;

    Phase phase() const { return m_phase; }
    const std::string& errorText() const { return m_errorText; }
    const std::optional<NetworkSnapshot>& snapshot() const { return m_snapshot; }
    // How fast data moves between programs of this computer (it never reaches a network, so
    // the snapshot's interface rate leaves it out), as of the latest reading; none when unknown.
    const std::optional<NetworkThroughput>& localRate() const { return m_localRate; }
    // The sentence that names that traffic, or none when nothing moves locally.
    static std::optional<std::string>
    localTrafficLine(const std::optional<NetworkThroughput>& local);
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    bool isLive() const { return m_isLive; }
    // The processes being stopped right now.
    const std::set<std::int32_t>& terminating() const { return m_ending.marks(); }
    const std::optional<std::string>& actionMessage() const { return m_actionMessage; }
    void setActionMessage(std::optional<std::string> message);
    const std::optional<QuitRecovery>& pendingRecovery() const { return m_ending.recovery(); }
    void clearPendingRecovery();
    bool isRefreshing() const { return m_isRefreshing; }
    const std::set<std::string>& selection() const { return m_selection; }
    void setSelection(std::set<std::string> selection);
    // The names of the picked apps in the latest reading, heaviest first, for a confirmation
    // to say what it acts on.
    std::vector<std::string> pickedNames() const;
    const std::vector<NetworkAppUsage>& lastStopFailures() const { return m_lastStopFailures; }
    bool isBatchStopping() const { return m_isBatchStopping; }
    bool isLoopRunning() const { return m_loop.has_value(); }

    bool isAvailable() const;
    // Why this run stops nothing, as the sentence the lists and their rows say; none when
    // stopping may work.
    std::optional<std::string> stopRefusal() const;
    static std::vector<Tab> visibleTabs(bool perAppAvailable);
    std::vector<Tab> visibleTabs() const;
    Tab effectiveTab() const;
    static bool showsRowControls(bool perAppAvailable, std::size_t appCount);
    bool showsRowControls() const;

    // A visit of the page: a fresh rate baseline, one reading, then the live loop.
    QCoro::Task<> start();
    QCoro::Task<> refresh();
    // Ends the live loop; a reading already under way still publishes.
    void stop();
    void setLive(bool live);
    // Two readings 0.9 s apart, and a sentence about what they measured.
    QCoro::Task<> userRefresh();

    void selectAllVisible(const std::vector<NetworkAppUsage>& visibleApps);
    void toggleSelection(const NetworkAppUsage& app);
    void clearSelection();
    std::ptrdiff_t hiddenSelectionCount(const std::vector<NetworkAppUsage>& visibleApps) const;

    // Whether stopping this process reaches it the way its own Quit would, so it may still ask
    // about unsaved work; false when only a terminate signal can reach it.
    QCoro::Task<bool> quitsPolitely(NetworkProcessUsage process);
    QCoro::Task<> terminate(NetworkProcessUsage process);
    QCoro::Task<> forceTerminate(NetworkProcessUsage process);
    QCoro::Task<> terminateTopProcess(NetworkAppUsage app);
    QCoro::Task<> stopSelected();
    QCoro::Task<> forceStopFailures();

    static std::string batchStopMessage(const std::vector<std::string>& closed,
                                        const std::vector<std::string>& troubled,
                                        const std::vector<std::string>& failures,
                                        const std::vector<std::string>& unverified);
    // The same, also naming the apps found gone before anything was sent and those this user
    // may not stop.
    static std::string batchStopMessage(const std::vector<std::string>& closed,
                                        const std::vector<std::string>& troubled,
                                        const std::vector<std::string>& failures,
                                        const std::vector<std::string>& unverified,
                                        const std::vector<std::string>& alreadyClosed,
                                        const std::vector<std::string>& notAllowed);
    static std::string checkMessage(const std::optional<NetworkSnapshot>& snapshot);

signals:
    void changed();
    // A new reading arrived (for the speed history).
    void snapshotCaptured();

private:
    struct Capture;
    struct Loop {
        std::stop_source stop;
        std::uint64_t generation;
    };

    void startLiveLoop();
    QCoro::Task<> liveLoop(std::uint64_t generation, std::stop_token stop);
    void pruneSelection();
    void setPhase(Phase phase, std::string errorText = {});
    void record(std::string summary, std::int64_t itemCount);
    void resetBaseline();

    // Stopping (through the ending flow, which marks, asks, verifies and keeps the offer).
    using Ending = ProcessEnding<std::int32_t>;
    enum class Strength { ask, force };
    // How one app of a batch went.
    struct AppEnding {
        bool hasTargets = false; // it had a process that may be stopped
        bool anySent = false;    // one was still there to be asked
        bool closed = true;      // every one asked was confirmed closed
        bool unverified = false;
        std::vector<std::string> failures;
    };
    QuitCoordinator::Request askRequest(const NetworkProcessUsage& process) const;
    QuitCoordinator::Request forceRequest(const NetworkProcessUsage& process) const;
    NetworkStopTarget stopTarget(const NetworkProcessUsage& process) const;
    QuitCoordinator::RunningTest runningTest(const NetworkProcessUsage& process) const;
    // A row whose process is gone (or whose pid names another process now): nothing is sent,
    // the page says so and reads again.
    QCoro::Task<> reportAlreadyClosed(NetworkProcessUsage process);
    // Says how a single stop went and, for a close, records it and reads again.
    QCoro::Task<> settleStop(QuitCoordinator::Report report, std::string summary);
    // Asks every stop target of the apps, then verifies them all within one window.
    QCoro::Task<std::vector<AppEnding>> endApps(std::vector<NetworkAppUsage> apps,
                                                Strength strength);

    Dependencies m_deps;
    TimerSource& m_timers;
    std::stop_source m_lifetime;

    Phase m_phase = Phase::idle;
    std::string m_errorText;
    std::optional<NetworkSnapshot> m_snapshot;
    std::optional<NetworkThroughput> m_localRate;
    Tab m_tab = Tab::overview;
    bool m_isLive = true;
    std::optional<std::string> m_actionMessage;
    bool m_isRefreshing = false;
    std::set<std::string> m_selection;
    std::vector<NetworkAppUsage> m_lastStopFailures;
    bool m_isBatchStopping = false;
    // The banner holds a failed reading's sentence, which the next good reading clears.
    bool m_refreshFailureShown = false;
    std::optional<Loop> m_loop;
    std::uint64_t m_loopGeneration = 0;
    Ending m_ending;
};

} // namespace varnelle
