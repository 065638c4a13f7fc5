/*
 * Keeps the network page's state: takes traffic readings on worker threads, holds the latest one
 * with the tab, picks and banner text, and stops processes on request. refresh() brings a reading
 * back to the model's own thread and stores it; start(), the live loop, userRefresh() and finished
 * stops go through it. A single stop runs from terminate() through m_ending to settleStop(), while
 * a batch runs through endApps() and ends in one message. m_loopGeneration tells a coroutine that
 * resumes late whether its visit or loop is still current. The model may be gone after an await,
 * so code that goes on to use members checks for that first.
 */
#include "features/network/NetworkMonitorModel.h"

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/NetworkMonitor.h"
#include "core/capabilities/ProcessManager.h"
#include "core/process/QuitWording.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "core/text/Plurals.h"
#include "features/network/NetworkRules.h"
#include "monitor/VitalsError.h"
#include "shell/ActivityRecording.h"
#include "shell/AppEnvironment.h"
#include "shell/OwnedRun.h"

#include <QCoroFuture> // its plain awaits touch nothing of the model once resumed
#include <QtConcurrent>

#include <algorithm>

namespace varnelle {

namespace {

// Keeps the order in which names were first seen, which a set would lose; the search is linear,
// which suits the short lists of a batch.
void addOnce(std::vector<std::string>& names, const std::string& name)
{
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

// `name` may be one name or several already joined, as batchStopMessage() passes them.
std::string notAllowedMessage(std::string_view name)
{
    return "Varnelle isn't allowed to stop " + std::string(name) + ".";
}

std::string closedLine(std::string_view name)
{
    return std::string(name) + " closed — its bandwidth is now free.";
}

} // namespace

// A reading taken on a worker: the snapshot, or the failure's sentence.
struct NetworkMonitorModel::Capture {
    std::optional<NetworkSnapshot> snapshot;
    std::string error;
    std::optional<NetworkThroughput> local;
};

// The table is read by position: its rows follow the enumeration and allTabs lists them all.
static_assert([] {
    // Checks two things for each index: that the table and allTabs name the same tab, and that the
    // tab's number is the index. Swapping rows 1 and 2 of the table alone, say, stops the build
    // here instead of showing wrong titles.
    for (std::size_t i = 0; i < NetworkMonitorModel::kTabs.size(); ++i)
        if (NetworkMonitorModel::kTabs[i].tab != NetworkMonitorModel::allTabs[i] ||
            static_cast<std::size_t>(NetworkMonitorModel::allTabs[i]) != i)
            return false;
    return true;
}());

// Indexes the table by the enumeration's value without a range check, which holds for the listed
// tabs because of the assertion above.
std::string_view NetworkMonitorModel::title(Tab tab)
{
    return kTabs[static_cast<std::size_t>(tab)].title;
}

std::string_view NetworkMonitorModel::rawValue(Tab tab)
{
    return kTabs[static_cast<std::size_t>(tab)].rawValue;
}

// m_timers is bound from m_deps, and m_ending is built from m_timers, so the three members must
// stay declared in that order. Without a timer source in the dependencies the system's is used;
// the source is held by reference and must outlive the model.
NetworkMonitorModel::NetworkMonitorModel(Dependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_timers(m_deps.timers ? *m_deps.timers : TimerSource::system()), m_ending(m_timers)
{
    // Marks and recovery offers live in m_ending, so its signals are passed on as changed() and a
    // view needs to watch this model alone.
    connect(&m_ending, &ProcessEndingSignals::marksChanged, this, &NetworkMonitorModel::changed);
    connect(&m_ending, &ProcessEndingSignals::recoveryChanged, this, &NetworkMonitorModel::changed);
    if (!isAvailable())
        m_phase = Phase::unavailable;
}

// A capability the environment does not offer leaves its pointer null, and the methods here test
// for that. Without an engine the device name is empty.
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

// Asks the live loop's wait and the readings and polite stops that hold the lifetime token to end
// early. It does not wait for them: the workers hold shared ownership of what they use.
NetworkMonitorModel::~NetworkMonitorModel()
{
    if (m_loop)
        m_loop->stop.request_stop();
    m_lifetime.request_stop();
}

// Stores the tab that was asked for even when it is not on show now; effectiveTab() decides what
// is displayed.
void NetworkMonitorModel::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    emit changed();
}

void NetworkMonitorModel::setActionMessage(std::optional<std::string> message)
{
    // An unchanged message emits nothing, so a view that hands back the value it was just given
    // does not set off another round of updates.
    if (message == m_actionMessage)
        return;
    m_actionMessage = std::move(message);
    emit changed();
}

void NetworkMonitorModel::clearPendingRecovery()
{
    m_ending.clearRecovery();
}

void NetworkMonitorModel::setSelection(std::set<std::string> selection)
{
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    emit changed();
}

// Only whether the manager refuses matters here; the text shown is the fixed wording. With no
// process manager there is no refusal, and terminate() can still ask through the monitor.
std::optional<std::string> NetworkMonitorModel::stopRefusal() const
{
    if (m_deps.processManager && m_deps.processManager->terminateRefusal())
        return std::string(QuitWording::runsAsRootEndRefusal);
    return std::nullopt;
}

// Asked afresh at each call rather than kept, so start(), refresh() and userRefresh() each act on
// the monitor's present answer.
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

// Until a reading says otherwise, per-app figures are taken to be available, so the first display
// offers all tabs. They shrink to two only once a snapshot reports that it has none.
std::vector<NetworkMonitorModel::Tab> NetworkMonitorModel::visibleTabs() const
{
    return visibleTabs(!m_snapshot || m_snapshot->perAppAvailable);
}

// Falls back to the overview without changing m_tab. If a reading loses the per-app figures, the
// By App choice is only set aside and shows again when a later reading has them.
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

// Compares the text as well as the phase, so a second failure with a different reason still
// reaches the view, while the same failure repeated emits nothing.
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

// Takes the first reading before starting the loop, so the page has something to show without
// waiting a whole refresh interval. The loading phase is set only from idle: a return to a page
// that already has data keeps that data on show.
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
    QPointer<NetworkMonitorModel> self(this);
    co_await refresh();
    if (!self || visit != m_loopGeneration)
        co_return;
    startLiveLoop();
}

// A successful reading replaces the snapshot. A failed one becomes the error phase only when there
// is nothing to show yet; otherwise the old snapshot and phase stay and the failure goes to the
// banner.
QCoro::Task<> NetworkMonitorModel::refresh()
{
    if (!isAvailable()) {
        setPhase(Phase::unavailable);
        co_return;
    }
    // A reading comes back in one wake-up of this thread, whatever it found.
    auto reading =
        OwnedRun(this, [monitor = m_deps.monitor, stop = m_lifetime.get_token()]() -> Capture {
            try {
                auto snapshot = monitor->captureNetworkSnapshot(stop);
                return Capture{std::move(snapshot), {}, monitor->localTrafficRate()};
            } catch (const std::exception& error) {
                // The exception is turned into text here, on the worker, so the awaiting side
                // handles one result type and needs no catch of its own.
                return Capture{std::nullopt, PlainError::text(error), std::nullopt};
            }
        });
    auto read = co_await reading;
    // An empty result must leave before any member is used, since this coroutine holds no QPointer
    // of its own.
    if (!read)
        co_return;
    Capture capture = std::move(*read);
    if (capture.snapshot) {
        m_snapshot = std::move(capture.snapshot);
        m_localRate = capture.local;
        // The phase and text are set directly rather than through setPhase(), so snapshot, rate,
        // phase, banner and picks all change before the single changed() below and no listener
        // sees them half updated.
        m_phase = Phase::loaded;
        m_errorText.clear();
        // A banner that said the reading failed is out of date now; a stop's outcome is not.
        if (m_refreshFailureShown) {
            m_refreshFailureShown = false;
            m_actionMessage.reset();
        }
        pruneSelection();
        emit changed();
        // Comes after changed(), when the new snapshot and the pruned picks are already in place
        // for a listener to read.
        emit snapshotCaptured();
    } else if (!m_snapshot) {
        setPhase(Phase::error, capture.error);
    } else {
        m_actionMessage =
            PlainError::describe(capture.error, "refresh your connection", AppConfig::deviceNoun);
        // Marks the banner as a reading's failure, which the next successful reading may remove.
        // Code that puts a stop's outcome in the banner lowers the flag so that the outcome stays.
        m_refreshFailureShown = true;
        emit changed();
    }
}

// Keeps just the picks whose app is in the new snapshot, so the count of picks never includes an
// app that has left the list. It emits nothing itself; refresh() does that afterwards.
void NetworkMonitorModel::pruneSelection()
{
    std::set<std::string> kept;
    if (m_snapshot)
        for (const auto& app : m_snapshot->apps)
            if (m_selection.contains(app.id))
                kept.insert(app.id);
    m_selection = std::move(kept);
}

// Does nothing when live updates are off or a loop exists, so callers may call it freely without
// two loops running side by side. With updates off, start() therefore takes its one reading and no
// more.
void NetworkMonitorModel::startLiveLoop()
{
    if (!m_isLive || m_loop)
        return;
    // Each loop gets its own stop source, because a stop once requested cannot be taken back, and
    // its own number, which tells it from a loop started later.
    m_loop.emplace(Loop{std::stop_source(), ++m_loopGeneration});
    // The task is not awaited: the loop runs on by itself until its token or its generation ends
    // it.
    liveLoop(m_loop->generation, m_loop->stop.get_token());
}

QCoro::Task<> NetworkMonitorModel::liveLoop(std::uint64_t generation, std::stop_token stop)
{
    QPointer<NetworkMonitorModel> self(this);
    TimerSource& timers = m_timers;
    while (!stop.stop_requested()) {
        SleepFor pause(timers, refreshInterval, stop);
        co_await pause;
        // The wait may have ended because of a stop rather than the time being up, so the token is
        // looked at again before another reading is taken.
        if (!self || stop.stop_requested())
            co_return;
        co_await refresh();
        // During the reading the page may have been hidden and shown again. m_loop would then
        // exist but belong to a newer loop, so comparing numbers is what ends this one.
        if (!self || !m_loop || m_loop->generation != generation)
            co_return;
    }
}

void NetworkMonitorModel::stop()
{
    // Raised even when no loop runs, since a start() still waiting for its first reading has no
    // stop token and learns only from this number that its visit is over.
    ++m_loopGeneration;
    if (!m_loop)
        return;
    m_loop->stop.request_stop();
    // Emptied at once, without waiting for the old loop to finish, so startLiveLoop() can start a
    // new one straight away.
    m_loop.reset();
}

// m_isLive is set before startLiveLoop(), which refuses to run without it. Turning updates on
// again while they run resets the baseline but starts no second loop and emits nothing.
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

// Gives a sentence only for a measured rate of at least 1 byte per second; otherwise the caller
// adds nothing to its message.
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

// Tells three cases apart: rates not measured yet, measured with nothing moving, and measured with
// traffic. Zeros are called "no traffic" only after isMeasured has been checked, since zeros
// without a measurement say nothing.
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

// Takes two readings, checkPause apart, and words its answer from the snapshot held after the
// second. m_isRefreshing stays set across both, so a view can show one continuous check.
QCoro::Task<> NetworkMonitorModel::userRefresh()
{
    if (!isAvailable()) {
        setPhase(Phase::unavailable);
        co_return;
    }
    QPointer<NetworkMonitorModel> self(this);
    m_isRefreshing = true;
    // The old banner goes first, together with its flag, so that an earlier message does not stand
    // as the answer to this check.
    m_actionMessage.reset();
    m_refreshFailureShown = false;
    emit changed();
    resetBaseline();
    co_await refresh();
    if (!self)
        co_return;
    SleepFor pause(m_timers, checkPause, m_lifetime.get_token());
    co_await pause;
    if (!self)
        co_return;
    co_await refresh();
    if (!self)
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

// Replaces the selection rather than adding to it, so picks that are hidden by the current filter
// are dropped.
void NetworkMonitorModel::selectAllVisible(const std::vector<NetworkAppUsage>& visibleApps)
{
    setSelection(NetworkSelection::selectableIDs(visibleApps));
}

// erase() tells whether the app was picked. A picked app is always let go, even if it can no
// longer be stopped, but one that cannot be stopped is never added.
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

void NetworkMonitorModel::record(std::string summary, std::int64_t itemCount)
{
    ActivityRecording::record(m_deps.activityStore,
                              ActivityRecording::event(ActivityType::tuneup, Section::network,
                                                       std::move(summary), 0, itemCount,
                                                       m_deps.deviceName));
}

// The start time is compared along with the pid, because the system reuses pids: another process
// that now has pid 4200 does not count as the one the row showed. Without a process manager the
// test is empty and must not be called, so callers check the manager first.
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
    // The application ID stays empty when no snapshot is held or the process is not in it; the pid
    // and start time alone still name the target.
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
    auto probing =
        QtConcurrent::run(&workerPool(), [monitor = m_deps.monitor, target = stopTarget(process)] {
            try {
                return monitor->canQuitPolitely(target);
            } catch (const std::exception&) {
                return false;
            }
        });
    co_return co_await probing;
}

QuitCoordinator::Request NetworkMonitorModel::askRequest(const NetworkProcessUsage& process) const
{
    // The target is worked out when the request is made, so a refresh that swaps the snapshot
    // before the request runs does not change whom it names.
    return [monitor = m_deps.monitor, process, target = stopTarget(process),
            stop = m_lifetime.get_token()]() -> QCoro::Task<std::optional<std::string>> {
        // The monitor waits a moment for the process to go; that wait is a worker's.
        auto asking = QtConcurrent::run(
            &workerPool(), [monitor, process, target, stop]() -> std::optional<std::string> {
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
}

QuitCoordinator::Request NetworkMonitorModel::forceRequest(const NetworkProcessUsage& process) const
{
    // Returns the bare reason, unlike askRequest(), whose text already names the process;
    // forceTerminate() and stopSelected() put the name in front.
    return [manager = m_deps.processManager, process]() -> QCoro::Task<std::optional<std::string>> {
        auto forcing =
            QtConcurrent::run(&workerPool(), [manager, process]() -> std::optional<std::string> {
                try {
                    manager->forceTerminateProcessSince(process.pid, process.startedAt);
                } catch (const std::exception& error) {
                    return VitalsError::reasonOf(error);
                }
                return std::nullopt;
            });
        co_return co_await forcing;
    };
}

QCoro::Task<> NetworkMonitorModel::reportAlreadyClosed(NetworkProcessUsage process)
{
    m_actionMessage = QuitWording::alreadyClosedMessage(process.name);
    // The banner now tells of a stop, so the refresh below must not clear it as an outdated
    // reading failure.
    m_refreshFailureShown = false;
    emit changed();
    resetBaseline();
    co_await refresh();
}

// Shows the outcome whatever it is, but records an activity and takes a new reading only when the
// process is confirmed closed. The message is set before the refresh, so the user need not wait
// for the reading to see it.
QCoro::Task<> NetworkMonitorModel::settleStop(QuitCoordinator::Report report, std::string summary)
{
    m_actionMessage = std::move(report.message);
    m_refreshFailureShown = false;
    emit changed();
    if (!report.closed())
        co_return;
    record(std::move(summary), 1);
    resetBaseline();
    co_await refresh();
}

// The checks go from the general to the particular: a refusal for the whole run, then this
// process's own permission, then whether it still runs. Each ends with a message and sends
// nothing.
QCoro::Task<> NetworkMonitorModel::terminate(NetworkProcessUsage process)
{
    if (!m_deps.monitor)
        co_return;
    if (auto refusal = stopRefusal()) {
        setActionMessage(std::move(refusal));
        co_return;
    }
    if (!process.isTerminable) {
        setActionMessage(notAllowedMessage(process.name));
        co_return;
    }
    // The row may be old: when the process it showed is gone (or its pid names another one
    // now), nothing is sent.
    if (m_deps.processManager && !runningTest(process)()) {
        co_await reportAlreadyClosed(process);
        co_return;
    }
    const std::string& name = process.name;
    // The offer's two callbacks, ask again and force, hold their own copies of `process`, so they
    // do not depend on this coroutine's frame. Forcing is offered only when there is a manager
    // that supports it.
    Ending::Offer offer{name,
                        m_deps.processManager && m_deps.processManager->supportsForceTerminate(),
                        [this, process] { return terminate(process); },
                        [this, process] { return forceTerminate(process); }};
    auto ending = m_ending.end({{process.pid}, askRequest(process), runningTest(process)},
                               {QuitWording::cannotVerifyMessage(name),
                                {},
                                closedLine(name),
                                QuitWording::notYetClosedMessage(name)},
                               std::move(offer),
                               [this, summary = "Stopped " + name + " to free bandwidth"](
                                   auto report) { return settleStop(std::move(report), summary); });
    co_await ending;
}

// Follows terminate()'s checks, but needs the process manager for the force itself, so without one
// it leaves at once and can call the running test unguarded.
QCoro::Task<> NetworkMonitorModel::forceTerminate(NetworkProcessUsage process)
{
    if (!m_deps.processManager)
        co_return;
    if (auto refusal = stopRefusal()) {
        setActionMessage(std::move(refusal));
        co_return;
    }
    if (!process.isTerminable) {
        setActionMessage(notAllowedMessage(process.name));
        co_return;
    }
    if (!runningTest(process)()) {
        co_await reportAlreadyClosed(process);
        co_return;
    }
    const std::string& name = process.name;
    // Refused even a force: the dialog can only force again.
    auto again = [this, process] { return forceTerminate(process); };
    auto ending = m_ending.end(
        {{process.pid}, forceRequest(process), runningTest(process)},
        {QuitWording::cannotVerifyMessage(name), "Couldn't close " + name + ": ", closedLine(name),
         QuitWording::forceRefusedMessage(name, AppConfig::deviceNoun)},
        Ending::Offer{name, false, again, again},
        [this, summary = "Force closed " + name + " to free bandwidth"](auto report) {
            return settleStop(std::move(report), summary);
        });
    co_await ending;
}

QCoro::Task<> NetworkMonitorModel::terminateTopProcess(NetworkAppUsage app)
{
    if (auto refusal = stopRefusal()) {
        setActionMessage(std::move(refusal));
        co_return;
    }
    // An app without a single target gets the refusal message only if it is not terminable or has
    // a main process; in the remaining case nothing is said.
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

// Builds one sentence for each list that is not empty, good news first and failures last. An app
// may appear in two lists: one whose request failed is named both as not stopped yet and with its
// reason.
std::string NetworkMonitorModel::batchStopMessage(const std::vector<std::string>& closed,
                                                  const std::vector<std::string>& troubled,
                                                  const std::vector<std::string>& failures,
                                                  const std::vector<std::string>& unverified,
                                                  const std::vector<std::string>& alreadyClosed,
                                                  const std::vector<std::string>& notAllowed)
{
    std::vector<std::string> parts;
    if (!closed.empty())
        parts.push_back("Stopped " +
                        Plurals::count(static_cast<std::int64_t>(closed.size()), "app") +
                        " — confirmed closed.");
    if (!alreadyClosed.empty())
        parts.push_back(QuitWording::alreadyClosedSentence(alreadyClosed));
    if (!troubled.empty()) {
        // Verb and pronoun follow the count: one name gives "hasn't stopped yet" and "for it", two
        // give "haven't" and "for them".
        const bool one = troubled.size() == 1;
        parts.push_back(QuitWording::joinedNames(troubled) + (one ? " hasn't" : " haven't") +
                        " stopped yet. Force Quit is now available for " + (one ? "it" : "them") +
                        ".");
    }
    if (!unverified.empty()) {
        std::vector<std::string> names;
        for (const auto& name : unverified)
            addOnce(names, name);
        parts.push_back(QuitWording::unverifiedSentence(names));
    }
    if (!notAllowed.empty())
        parts.push_back(notAllowedMessage(QuitWording::joinedNames(notAllowed)));
    if (!failures.empty())
        parts.push_back(QuitWording::failuresSentence(failures, "stop"));
    return QuitWording::batchLine(parts);
}

// Names come in the order of appsByTotal(), not of the selection set, which is sorted by ID.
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

// Flattens the apps into one list of processes, ends them together and folds the outcomes back
// into one result per app, in the order of `apps`. Callers rely on that order to match results to
// apps by index.
QCoro::Task<std::vector<NetworkMonitorModel::AppEnding>>
NetworkMonitorModel::endApps(std::vector<NetworkAppUsage> apps, Strength strength)
{
    std::vector<AppEnding> ended(apps.size());
    // Runs parallel to `targets`. With two processes for the first app and one for the second it
    // holds 0, 0, 1, so the outcome at index 2 belongs to the second app.
    std::vector<std::size_t> appOf;
    std::vector<Ending::Resolve> targets;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const auto plan = NetworkStopPlan::targets(apps[i]);
        // Lets the caller tell an app with nothing that may be stopped from one whose processes
        // had already gone.
        ended[i].hasTargets = !plan.empty();
        for (const auto& target : plan) {
            appOf.push_back(i);
            // Each target is a function, so whether the process still runs is tested when m_ending
            // asks for it, not while this list is being built.
            targets.push_back([this, target, strength]() -> std::optional<Ending::Target> {
                // Gone already (or its pid reused): nothing is sent.
                if (m_deps.processManager && !runningTest(target)())
                    return std::nullopt;
                return Ending::Target{{target.pid},
                                      strength == Strength::force ? forceRequest(target)
                                                                  : askRequest(target),
                                      runningTest(target)};
            });
        }
    }
    auto ending = m_ending.endAll(std::move(targets));
    const auto outcomes = co_await ending;
    using Kind = QuitCoordinator::Outcome::Kind;
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        // Nothing was sent for this process. anySent is left alone, so an app whose processes had
        // all gone beforehand is not credited to this stop.
        if (!outcomes[k])
            continue;
        auto& app = ended[appOf[k]];
        app.anySent = true;
        switch (outcomes[k]->kind) {
        case Kind::cannotVerify:
            app.unverified = true;
            // `closed` is only ever cleared in this loop, so one process that fails, survives or
            // cannot be verified keeps the whole app from counting as closed.
            app.closed = false;
            break;
        case Kind::failed:
            app.failures.push_back(outcomes[k]->text);
            app.closed = false;
            break;
        case Kind::stillRunning:
            app.closed = false;
            break;
        case Kind::confirmedClosed:
            break;
        }
    }
    co_return ended;
}

QCoro::Task<> NetworkMonitorModel::stopSelected()
{
    if (!m_deps.monitor || !m_snapshot)
        co_return;
    if (auto refusal = stopRefusal()) {
        setActionMessage(std::move(refusal));
        co_return;
    }
    // Copies the apps, because a live reading may replace m_snapshot while the stops are awaited.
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
    QPointer<NetworkMonitorModel> self(this);
    m_isBatchStopping = true;
    emit changed();

    // Every picked app is asked first; all of them are then verified within one window.
    auto ending = endApps(picked, Strength::ask);
    const auto ended = co_await ending;
    if (!self)
        co_return;
    std::vector<std::string> closed, unverified, failures, alreadyClosed, notAllowed;
    std::vector<NetworkAppUsage> stillRunning;
    for (std::size_t i = 0; i < picked.size(); ++i) {
        const auto& app = picked[i];
        const auto& outcome = ended[i];
        // Tested first, since an app without targets has no outcome to judge and would otherwise
        // be sorted by its untouched flags.
        if (!outcome.hasTargets) {
            notAllowed.push_back(app.appName);
            continue;
        }
        for (const auto& failure : outcome.failures)
            failures.push_back(app.appName + ": " + failure);
        if (outcome.unverified)
            addOnce(unverified, app.appName);
        // An app with one process gone beforehand and one confirmed closed now counts as closed by
        // this stop; with both gone beforehand it is only reported as already closed. An
        // unverified app is left out of `stillRunning`, so it is not offered for a force.
        if (outcome.closed)
            (outcome.anySent ? closed : alreadyClosed).push_back(app.appName);
        else if (!outcome.unverified)
            stillRunning.push_back(app);
    }

    // Replaced after each batch, even by an empty list, so forceStopFailures() acts on the latest
    // batch and not on an older one.
    m_lastStopFailures = stillRunning;
    m_selection.clear();
    // Only apps closed by this stop are recorded; those already closed are left out of the count.
    if (!closed.empty())
        record("Stopped " + Plurals::count(static_cast<std::int64_t>(closed.size()), "app") +
                   " to free bandwidth",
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
    if (!self)
        co_return;
    // Lowered only after the new reading, so the page stays marked as busy until the list reflects
    // the stops.
    m_isBatchStopping = false;
    emit changed();
}

QCoro::Task<> NetworkMonitorModel::forceStopFailures()
{
    if (!m_deps.processManager || m_lastStopFailures.empty())
        co_return;
    QPointer<NetworkMonitorModel> self(this);
    m_isBatchStopping = true;
    emit changed();
    // A copy, because m_lastStopFailures may change during the await while `ended` is matched to
    // these apps by index.
    const auto apps = m_lastStopFailures;
    auto ending = endApps(apps, Strength::force);
    const auto ended = co_await ending;
    if (!self)
        co_return;
    // An app with nothing left to force counts as closed.
    std::vector<std::string> forced;
    std::vector<NetworkAppUsage> refused;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (ended[i].closed)
            forced.push_back(apps[i].appName);
        else
            refused.push_back(apps[i]);
    }
    m_lastStopFailures = refused;
    if (!forced.empty())
        record("Force closed " + Plurals::count(static_cast<std::int64_t>(forced.size()), "app") +
                   " to free bandwidth",
               static_cast<std::int64_t>(forced.size()));
    // If some apps closed and others refused, the banner speaks only of the refusals; the closed
    // ones are still recorded above.
    if (!refused.empty()) {
        std::vector<std::string> names;
        for (const auto& app : refused)
            names.push_back(app.appName);
        m_actionMessage = QuitWording::batchForceRefusedMessage(names, AppConfig::deviceNoun);
    } else {
        m_actionMessage =
            "Force closed " + Plurals::count(static_cast<std::int64_t>(forced.size()), "app") + ".";
    }
    m_refreshFailureShown = false;
    emit changed();
    resetBaseline();
    co_await refresh();
    if (!self)
        co_return;
    m_isBatchStopping = false;
    emit changed();
}

} // namespace varnelle
