#include "features/network/NetworkMonitorModel.h"
#include "monitor/VitalsError.h"

#include "core/base/Errors.h"
#include "core/capabilities/NetworkMonitor.h"
#include "core/capabilities/ProcessManager.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "features/network/NetworkRules.h"
#include "shell/ActivityRecording.h"
#include "shell/AppEnvironment.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>

namespace varnelle {

namespace {

std::string plural(std::size_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

void addOnce(std::vector<std::string>& names, const std::string& name)
{
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

std::string notAllowedMessage(std::string_view name)
{
    return "Varnelle isn't allowed to stop " + std::string(name) + ".";
}

} // namespace

// A reading taken on a worker: the snapshot, or the failure's sentence.
struct NetworkMonitorModel::Capture {
    std::optional<NetworkSnapshot> snapshot;
    std::string error;
    std::optional<NetworkThroughput> local;
};

std::string_view NetworkMonitorModel::title(Tab tab)
{
    switch (tab) {
    case Tab::overview:
        return "Overview";
    case Tab::byApp:
        return "By App";
    case Tab::processes:
        return "Processes";
    case Tab::heatmap:
        return "Heatmap";
    case Tab::live:
        return "Live";
    }
    return "Overview";
}

std::string_view NetworkMonitorModel::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::overview:
        return "overview";
    case Tab::byApp:
        return "byApp";
    case Tab::processes:
        return "processes";
    case Tab::heatmap:
        return "heatmap";
    case Tab::live:
        return "live";
    }
    return "overview";
}

NetworkMonitorModel::NetworkMonitorModel(Dependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_timers(m_deps.timers ? *m_deps.timers : TimerSource::system())
{
    if (!isAvailable())
        m_phase = Phase::unavailable;
}

NetworkMonitorModel::Dependencies NetworkMonitorModel::dependencies(AppEnvironment& env)
{
    Dependencies deps;
    const auto& engine = env.sharedEngine();
    // The capabilities are views of the engine; sharing its ownership keeps a worker's
    // reading safe after the page has gone.
    if (auto* monitor = env.networkMonitor())
        deps.monitor = std::shared_ptr<NetworkMonitor>(engine, monitor);
    if (auto* manager = env.processManager())
        deps.processManager = std::shared_ptr<ProcessManager>(engine, manager);
    deps.activityStore = env.activityStore();
    deps.deviceName = engine ? engine->deviceName() : std::string();
    return deps;
}

NetworkMonitorModel::~NetworkMonitorModel()
{
    *m_alive = false;
    if (m_loop)
        m_loop->stop.request_stop();
    m_lifetime.request_stop();
}

void NetworkMonitorModel::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    emit changed();
}

void NetworkMonitorModel::setActionMessage(std::optional<std::string> message)
{
    if (message == m_actionMessage)
        return;
    m_actionMessage = std::move(message);
    emit changed();
}

void NetworkMonitorModel::clearPendingRecovery()
{
    if (!m_pendingRecovery)
        return;
    m_pendingRecovery.reset();
    emit changed();
}

void NetworkMonitorModel::setSelection(std::set<std::string> selection)
{
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    emit changed();
}

bool NetworkMonitorModel::isAvailable() const
{
    return m_deps.monitor && m_deps.monitor->isNetworkMonitorAvailable();
}

std::vector<NetworkMonitorModel::Tab> NetworkMonitorModel::visibleTabs(bool perAppAvailable)
{
    if (perAppAvailable)
        return {allTabs.begin(), allTabs.end()};
    return {Tab::overview, Tab::live};
}

std::vector<NetworkMonitorModel::Tab> NetworkMonitorModel::visibleTabs() const
{
    return visibleTabs(!m_snapshot || m_snapshot->perAppAvailable);
}

NetworkMonitorModel::Tab NetworkMonitorModel::effectiveTab() const
{
    const auto tabs = visibleTabs();
    return std::find(tabs.begin(), tabs.end(), m_tab) != tabs.end() ? m_tab : Tab::overview;
}

bool NetworkMonitorModel::showsRowControls(bool perAppAvailable, std::size_t appCount)
{
    return perAppAvailable && appCount > 0;
}

bool NetworkMonitorModel::showsRowControls() const
{
    return m_snapshot && showsRowControls(m_snapshot->perAppAvailable, m_snapshot->apps.size());
}

void NetworkMonitorModel::setPhase(Phase phase, std::string errorText)
{
    if (phase == m_phase && errorText == m_errorText)
        return;
    m_phase = phase;
    m_errorText = std::move(errorText);
    emit changed();
}

void NetworkMonitorModel::resetBaseline()
{
    if (m_deps.monitor)
        m_deps.monitor->resetThroughputBaseline();
}

QCoro::Task<> NetworkMonitorModel::start()
{
    if (!isAvailable()) {
        setPhase(Phase::unavailable);
        co_return;
    }
    resetBaseline();
    if (m_phase == Phase::idle)
        setPhase(Phase::loading);
    // A page hidden while its first reading runs must not be left with a loop: the visit that
    // started here is over once stop() ran.
    const auto visit = ++m_loopGeneration;
    auto alive = m_alive;
    co_await refresh();
    if (!*alive || visit != m_loopGeneration)
        co_return;
    startLiveLoop();
}

QCoro::Task<> NetworkMonitorModel::refresh()
{
    if (!isAvailable()) {
        setPhase(Phase::unavailable);
        co_return;
    }
    auto alive = m_alive;
    auto reading =
        QtConcurrent::run([monitor = m_deps.monitor, stop = m_lifetime.get_token()]() -> Capture {
            try {
                auto snapshot = monitor->captureNetworkSnapshot(stop);
                return Capture{std::move(snapshot), {}, monitor->localTrafficRate()};
            } catch (const std::exception& error) {
                return Capture{std::nullopt, PlainError::text(error), std::nullopt};
            }
        });
    Capture capture = co_await reading;
    if (!*alive)
        co_return;
    if (capture.snapshot) {
        m_snapshot = std::move(capture.snapshot);
        m_localRate = capture.local;
        m_phase = Phase::loaded;
        m_errorText.clear();
        // A banner that said the reading failed is out of date now; a stop's outcome is not.
        if (m_refreshFailureShown) {
            m_refreshFailureShown = false;
            m_actionMessage.reset();
        }
        pruneSelection();
        emit changed();
        emit snapshotCaptured();
    } else if (!m_snapshot) {
        setPhase(Phase::error, capture.error);
    } else {
        m_actionMessage =
            PlainError::describe(capture.error, "refresh your connection", AppConfig::deviceNoun);
        m_refreshFailureShown = true;
        emit changed();
    }
}

void NetworkMonitorModel::pruneSelection()
{
    std::set<std::string> kept;
    if (m_snapshot)
        for (const auto& app : m_snapshot->apps)
            if (m_selection.contains(app.id))
                kept.insert(app.id);
    m_selection = std::move(kept);
}

void NetworkMonitorModel::startLiveLoop()
{
    if (!m_isLive || m_loop)
        return;
    m_loop.emplace(Loop{std::stop_source(), ++m_loopGeneration});
    liveLoop(m_loop->generation, m_loop->stop.get_token());
}

QCoro::Task<> NetworkMonitorModel::liveLoop(std::uint64_t generation, std::stop_token stop)
{
    auto alive = m_alive;
    TimerSource& timers = m_timers;
    while (!stop.stop_requested()) {
        SleepFor pause(timers, refreshInterval, stop);
        co_await pause;
        if (!*alive || stop.stop_requested())
            co_return;
        co_await refresh();
        if (!*alive || !m_loop || m_loop->generation != generation)
            co_return;
    }
}

void NetworkMonitorModel::stop()
{
    ++m_loopGeneration;
    if (!m_loop)
        return;
    m_loop->stop.request_stop();
    m_loop.reset();
}

void NetworkMonitorModel::setLive(bool live)
{
    if (live) {
        const bool changedLive = !m_isLive;
        m_isLive = true;
        resetBaseline();
        startLiveLoop();
        if (changedLive)
            emit changed();
        return;
    }
    const bool changedLive = m_isLive;
    m_isLive = false;
    stop();
    if (changedLive)
        emit changed();
}

std::optional<std::string>
NetworkMonitorModel::localTrafficLine(const std::optional<NetworkThroughput>& local)
{
    if (!local || !local->isMeasured)
        return std::nullopt;
    // The loopback counts every byte twice, once sent and once received.
    const auto rate = std::max(local->downloadBytesPerSec, local->uploadBytesPerSec);
    if (rate < 1)
        return std::nullopt;
    return formattedRate(rate) +
           " is moving between apps on this computer only. It never reaches your network, so "
           "the internet speeds leave it out.";
}

std::string NetworkMonitorModel::checkMessage(const std::optional<NetworkSnapshot>& snapshot)
{
    if (!snapshot)
        return {};
    const auto& t = snapshot->throughput;
    if (!t.isMeasured)
        return "Still measuring your connection — try again in a moment.";
    if (t.downloadBytesPerSec <= 0 && t.uploadBytesPerSec <= 0)
        return "Checked just now — no traffic measured in this interval.";
    return "Checked just now — " + formattedRate(t.downloadBytesPerSec) + " download, " +
           formattedRate(t.uploadBytesPerSec) + " upload.";
}

QCoro::Task<> NetworkMonitorModel::userRefresh()
{
    if (!isAvailable()) {
        setPhase(Phase::unavailable);
        co_return;
    }
    auto alive = m_alive;
    m_isRefreshing = true;
    m_actionMessage.reset();
    m_refreshFailureShown = false;
    emit changed();
    resetBaseline();
    co_await refresh();
    if (!*alive)
        co_return;
    SleepFor pause(m_timers, checkPause, m_lifetime.get_token());
    co_await pause;
    if (!*alive)
        co_return;
    co_await refresh();
    if (!*alive)
        co_return;
    if (m_snapshot) {
        m_actionMessage = checkMessage(m_snapshot);
        if (const auto local = localTrafficLine(m_localRate))
            *m_actionMessage += " " + *local;
    }
    m_refreshFailureShown = false;
    m_isRefreshing = false;
    emit changed();
}

void NetworkMonitorModel::selectAllVisible(const std::vector<NetworkAppUsage>& visibleApps)
{
    setSelection(NetworkSelection::selectableIDs(visibleApps));
}

void NetworkMonitorModel::toggleSelection(const NetworkAppUsage& app)
{
    auto selection = m_selection;
    if (!selection.erase(app.id) && app.isTerminable)
        selection.insert(app.id);
    setSelection(std::move(selection));
}

void NetworkMonitorModel::clearSelection()
{
    setSelection({});
}

std::ptrdiff_t
NetworkMonitorModel::hiddenSelectionCount(const std::vector<NetworkAppUsage>& visibleApps) const
{
    return NetworkSelection::hiddenCount(m_selection, visibleApps);
}

void NetworkMonitorModel::markTerminating(std::int32_t pid, bool on)
{
    if (on)
        m_terminating.insert(pid);
    else
        m_terminating.erase(pid);
    emit changed();
}

void NetworkMonitorModel::record(std::string summary, std::int64_t itemCount)
{
    ActivityRecording::record(m_deps.activityStore,
                              ActivityRecording::event(ActivityType::tuneup, Section::network,
                                                       std::move(summary), 0, itemCount,
                                                       m_deps.deviceName));
}

QuitCoordinator::RunningTest
NetworkMonitorModel::runningTest(const NetworkProcessUsage& process) const
{
    if (!m_deps.processManager)
        return {};
    return [manager = m_deps.processManager, pid = process.pid, startedAt = process.startedAt] {
        return manager->isProcessRunningSince(pid, startedAt);
    };
}

NetworkStopTarget NetworkMonitorModel::stopTarget(const NetworkProcessUsage& process) const
{
    NetworkStopTarget target{process.pid, process.startedAt, process.name, std::nullopt};
    // The application a process belongs to may be asked to quit through its desktop ID.
    if (m_snapshot)
        for (const auto& app : m_snapshot->apps)
            for (const auto& p : app.processes)
                if (p.pid == process.pid && p.startedAt == process.startedAt)
                    target.applicationID = app.bundleID;
    return target;
}

QCoro::Task<bool> NetworkMonitorModel::quitsPolitely(NetworkProcessUsage process)
{
    if (!m_deps.monitor || !process.isTerminable)
        co_return false;
    auto probing = QtConcurrent::run([monitor = m_deps.monitor, target = stopTarget(process)] {
        try {
            return monitor->canQuitPolitely(target);
        } catch (const std::exception&) {
            return false;
        }
    });
    co_return co_await probing;
}

QCoro::Task<QuitCoordinator::Outcome>
NetworkMonitorModel::askAndVerify(const NetworkProcessUsage& process)
{
    auto request = [monitor = m_deps.monitor, process, target = stopTarget(process),
                    stop = m_lifetime.get_token()]() -> QCoro::Task<std::optional<std::string>> {
        // The monitor waits a moment for the process to go; that wait is a worker's.
        auto asking =
            QtConcurrent::run([monitor, process, target, stop]() -> std::optional<std::string> {
                try {
                    monitor->terminate(target, stop);
                } catch (const std::exception& error) {
                    return PlainError::describe(PlainError::text(error), "close " + process.name,
                                                AppConfig::deviceNoun);
                }
                return std::nullopt;
            });
        co_return co_await asking;
    };
    return QuitCoordinator::requestAndVerify(request, runningTest(process), m_timers,
                                             m_lifetime.get_token());
}

QCoro::Task<QuitCoordinator::Outcome>
NetworkMonitorModel::forceAndVerify(const NetworkProcessUsage& process)
{
    auto request = [manager = m_deps.processManager,
                    process]() -> QCoro::Task<std::optional<std::string>> {
        auto forcing = QtConcurrent::run([manager, process]() -> std::optional<std::string> {
            try {
                manager->forceTerminateProcessSince(process.pid, process.startedAt);
            } catch (const std::exception& error) {
                return VitalsError::reasonOf(error);
            }
            return std::nullopt;
        });
        co_return co_await forcing;
    };
    return QuitCoordinator::requestAndVerify(request, runningTest(process), m_timers,
                                             m_lifetime.get_token());
}

QCoro::Task<> NetworkMonitorModel::reportAlreadyClosed(NetworkProcessUsage process)
{
    auto alive = m_alive;
    m_actionMessage = process.name + " has already closed.";
    m_refreshFailureShown = false;
    resetBaseline();
    co_await refresh();
    if (*alive)
        markTerminating(process.pid, false);
}

QCoro::Task<> NetworkMonitorModel::terminate(NetworkProcessUsage process)
{
    if (!m_deps.monitor)
        co_return;
    if (!process.isTerminable) {
        setActionMessage(notAllowedMessage(process.name));
        co_return;
    }
    auto alive = m_alive;
    markTerminating(process.pid, true);
    // The row may be old: when the process it showed is gone (or its pid names another one
    // now), nothing is sent.
    if (m_deps.processManager && !runningTest(process)()) {
        co_await reportAlreadyClosed(process);
        co_return;
    }
    const auto outcome = co_await askAndVerify(process);
    if (!*alive)
        co_return;
    m_refreshFailureShown = false;
    const auto report = QuitCoordinator::report(
        outcome,
        {QuitCoordinator::cannotVerifyMessage(process.name),
         {},
         process.name + " closed — its bandwidth is now free.",
         process.name + " hasn't closed yet — it may be waiting on you to save something."});
    m_actionMessage = report.message;
    if (report.closed()) {
        record("Stopped " + process.name + " to free bandwidth", 1);
        emit changed();
        resetBaseline();
        co_await refresh();
        if (!*alive)
            co_return;
    } else if (report.stillRunning()) {
        QPointer<NetworkMonitorModel> self(this);
        m_pendingRecovery.emplace(
            process.name, m_deps.processManager && m_deps.processManager->supportsForceTerminate(),
            [self, process]() -> QCoro::Task<> {
                if (self)
                    co_await self->terminate(process);
            },
            [self, process]() -> QCoro::Task<> {
                if (self)
                    co_await self->forceTerminate(process);
            });
    }
    markTerminating(process.pid, false);
}

QCoro::Task<> NetworkMonitorModel::forceTerminate(NetworkProcessUsage process)
{
    if (!m_deps.processManager)
        co_return;
    if (!process.isTerminable) {
        setActionMessage(notAllowedMessage(process.name));
        co_return;
    }
    auto alive = m_alive;
    markTerminating(process.pid, true);
    if (!runningTest(process)()) {
        co_await reportAlreadyClosed(process);
        co_return;
    }
    const auto outcome = co_await forceAndVerify(process);
    if (!*alive)
        co_return;
    m_refreshFailureShown = false;
    const auto report = QuitCoordinator::report(
        outcome, {QuitCoordinator::cannotVerifyMessage(process.name),
                  "Couldn't close " + process.name + ": ",
                  process.name + " closed — its bandwidth is now free.",
                  QuitCoordinator::forceRefusedMessage(process.name, AppConfig::deviceNoun)});
    m_actionMessage = report.message;
    if (report.closed()) {
        record("Force closed " + process.name + " to free bandwidth", 1);
        emit changed();
        resetBaseline();
        co_await refresh();
        if (!*alive)
            co_return;
    } else if (report.stillRunning()) {
        QPointer<NetworkMonitorModel> self(this);
        auto again = [self, process]() -> QCoro::Task<> {
            if (self)
                co_await self->forceTerminate(process);
        };
        m_pendingRecovery.emplace(process.name, false, again, again);
    }
    markTerminating(process.pid, false);
}

QCoro::Task<> NetworkMonitorModel::terminateTopProcess(NetworkAppUsage app)
{
    if (auto target = NetworkStopPlan::singleTarget(app))
        co_await terminate(*target);
    else if (!app.isTerminable || app.mainProcess)
        setActionMessage(notAllowedMessage(app.appName));
}

std::string NetworkMonitorModel::batchStopMessage(const std::vector<std::string>& closed,
                                                  const std::vector<std::string>& troubled,
                                                  const std::vector<std::string>& failures,
                                                  const std::vector<std::string>& unverified)
{
    return batchStopMessage(closed, troubled, failures, unverified, {}, {});
}

std::string NetworkMonitorModel::batchStopMessage(const std::vector<std::string>& closed,
                                                  const std::vector<std::string>& troubled,
                                                  const std::vector<std::string>& failures,
                                                  const std::vector<std::string>& unverified,
                                                  const std::vector<std::string>& alreadyClosed,
                                                  const std::vector<std::string>& notAllowed)
{
    std::vector<std::string> parts;
    if (!closed.empty())
        parts.push_back("Stopped " + plural(closed.size(), "app", "apps") + " — confirmed closed.");
    if (!alreadyClosed.empty())
        parts.push_back(joined(alreadyClosed) + " had already closed.");
    if (!troubled.empty()) {
        const bool one = troubled.size() == 1;
        parts.push_back(joined(troubled) + (one ? " hasn't" : " haven't") +
                        " stopped yet. Force Quit is now available for " + (one ? "it" : "them") +
                        ".");
    }
    if (!unverified.empty()) {
        std::vector<std::string> names;
        for (const auto& name : unverified)
            addOnce(names, name);
        parts.push_back("Asked " + joined(names) +
                        " to close but can't confirm that it did — check whether " +
                        (names.size() == 1 ? "it is" : "they are") + " still open.");
    }
    if (!notAllowed.empty())
        parts.push_back("Varnelle isn't allowed to stop " + joined(notAllowed) + ".");
    if (!failures.empty()) {
        std::string part = std::to_string(failures.size()) + " wouldn't stop: " + failures.front();
        if (part.empty() || part.back() != '.')
            part += '.';
        parts.push_back(part);
    }
    if (parts.empty())
        return "Nothing was selected.";
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += ' ';
        text += part;
    }
    return text;
}

std::vector<std::string> NetworkMonitorModel::pickedNames() const
{
    std::vector<std::string> names;
    if (!m_snapshot)
        return names;
    for (const auto& app : m_snapshot->appsByTotal())
        if (m_selection.contains(app.id))
            names.push_back(app.appName);
    return names;
}

QCoro::Task<> NetworkMonitorModel::stopSelected()
{
    if (!m_deps.monitor || !m_snapshot)
        co_return;
    std::vector<NetworkAppUsage> picked;
    for (const auto& app : m_snapshot->apps)
        if (m_selection.contains(app.id))
            picked.push_back(app);
    if (picked.empty()) {
        if (!m_selection.empty()) {
            // The picks left the list between the reading and the press.
            m_selection.clear();
            m_actionMessage = "The apps you picked had already closed.";
            m_refreshFailureShown = false;
            emit changed();
        }
        co_return;
    }
    auto alive = m_alive;
    m_isBatchStopping = true;
    emit changed();

    std::vector<std::string> closed, unverified, failures, alreadyClosed, notAllowed;
    std::vector<NetworkAppUsage> stillRunning;
    using Kind = QuitCoordinator::Outcome::Kind;
    for (const auto& app : picked) {
        const auto targets = NetworkStopPlan::targets(app);
        if (targets.empty()) {
            notAllowed.push_back(app.appName);
            continue;
        }
        bool appClosed = true;
        bool anySent = false;
        bool appUnverified = false;
        for (const auto& target : targets) {
            markTerminating(target.pid, true);
            if (m_deps.processManager && !runningTest(target)()) {
                markTerminating(target.pid, false);
                continue;
            }
            anySent = true;
            const auto outcome = co_await askAndVerify(target);
            if (!*alive)
                co_return;
            markTerminating(target.pid, false);
            switch (outcome.kind) {
            case Kind::cannotVerify:
                appUnverified = true;
                appClosed = false;
                break;
            case Kind::failed:
                failures.push_back(app.appName + ": " + outcome.text);
                appClosed = false;
                break;
            case Kind::stillRunning:
                appClosed = false;
                break;
            case Kind::confirmedClosed:
                break;
            }
        }
        if (appUnverified)
            addOnce(unverified, app.appName);
        if (appClosed)
            (anySent ? closed : alreadyClosed).push_back(app.appName);
        else if (!appUnverified)
            stillRunning.push_back(app);
    }

    m_lastStopFailures = stillRunning;
    m_selection.clear();
    if (!closed.empty())
        record(closed.size() == 1
                   ? "Stopped 1 app to free bandwidth"
                   : "Stopped " + std::to_string(closed.size()) + " apps to free bandwidth",
               static_cast<std::int64_t>(closed.size()));
    std::vector<std::string> troubled;
    for (const auto& app : stillRunning)
        troubled.push_back(app.appName);
    m_actionMessage =
        batchStopMessage(closed, troubled, failures, unverified, alreadyClosed, notAllowed);
    m_refreshFailureShown = false;
    emit changed();
    resetBaseline();
    co_await refresh();
    if (!*alive)
        co_return;
    m_isBatchStopping = false;
    emit changed();
}

QCoro::Task<> NetworkMonitorModel::forceStopFailures()
{
    if (!m_deps.processManager || m_lastStopFailures.empty())
        co_return;
    auto alive = m_alive;
    m_isBatchStopping = true;
    emit changed();
    const auto apps = m_lastStopFailures;
    std::vector<std::string> forced;
    std::vector<NetworkAppUsage> refused;
    for (const auto& app : apps) {
        bool appClosed = true;
        for (const auto& target : NetworkStopPlan::targets(app)) {
            markTerminating(target.pid, true);
            // Gone already (or its pid reused): nothing is sent, and it counts as closed.
            if (!runningTest(target)()) {
                markTerminating(target.pid, false);
                continue;
            }
            const auto outcome = co_await forceAndVerify(target);
            if (!*alive)
                co_return;
            markTerminating(target.pid, false);
            if (outcome.kind != QuitCoordinator::Outcome::Kind::confirmedClosed)
                appClosed = false;
        }
        if (appClosed)
            forced.push_back(app.appName);
        else
            refused.push_back(app);
    }
    m_lastStopFailures = refused;
    if (!forced.empty())
        record(forced.size() == 1
                   ? "Force closed 1 app to free bandwidth"
                   : "Force closed " + std::to_string(forced.size()) + " apps to free bandwidth",
               static_cast<std::int64_t>(forced.size()));
    if (!refused.empty()) {
        std::vector<std::string> names;
        for (const auto& app : refused)
            names.push_back(app.appName);
        m_actionMessage = QuitCoordinator::batchForceRefusedMessage(names, AppConfig::deviceNoun);
    } else {
        m_actionMessage = "Force closed " + plural(forced.size(), "app.", "apps.");
    }
    m_refreshFailureShown = false;
    emit changed();
    resetBaseline();
    co_await refresh();
    if (!*alive)
        co_return;
    m_isBatchStopping = false;
    emit changed();
}

} // namespace varnelle
