/*
 * Samples the machine on a worker thread, one sample after each pause, and turns the result into
 * the state a performance page shows. Control runs from start() through loop() to tick(), which
 * fills a Capture off the model's thread and gives it to adoptCapture(); there the members are
 * replaced in a set order and sampled() is emitted. Selection, expansion and focus share those
 * members, so adopting a sample also decides whether rows may move and which picks survive.
 * start() and stop() bracket the loop, and the optional stop source is the mark that it runs.
 * Priority changes take the same route: a job on the worker pool, an awaited answer, then a fresh
 * sample.
 */
#include "features/performance/PerformanceModel.h"

#include <QThread>

#include "core/base/KeptOrder.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/NetworkMonitor.h"
#include "core/capabilities/ProcessManager.h"
#include "core/capabilities/ProcessPriorityManager.h"
#include "core/capabilities/SystemVitalsProvider.h"
#include "core/process/ProtectedProcess.h"
#include "core/process/QuitWording.h"
#include "core/settings/AppConfig.h"
#include "core/settings/UserDefaults.h"
#include "core/text/PlainError.h"
#include "monitor/PerformanceCards.h"
#include "monitor/PerformanceListPresentation.h"
#include "monitor/StaleProcessClassifier.h"
#include "monitor/VitalsError.h"
#include "shell/OwnedFuture.h"

#include <QtConcurrent>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace varnelle {

namespace {

double seconds(TimerSource::Duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Age in seconds past which recordTrends() drops a memory sample. The comparison is strict, so a
// sample exactly 180 seconds old stays.
constexpr double trailSeconds = 180;
// Shortest span in seconds that counts as a trend: a trail of 58 seconds gives none, one of 60
// does.
constexpr double trendSeconds = 60;

} // namespace

// What one pass of the worker brings back. Only the job in tick() fills it, and adoptCapture()
// takes it over whole, so the job has no need to touch the model's members.
struct PerformanceModel::Capture {
    // Empty both when there is no provider and when reading it threw; adoptCapture() tells the two
    // apart by looking at the provider.
    std::optional<SystemVitals> vitals;
    std::vector<AppProcessGroup> groups;
    // Asked for only when the groups came back empty, so at most one of the two lists has entries.
    std::vector<RunningProcess> processes;
    // Whether the groups, and the single processes, were read this time: an empty list read
    // says nothing runs, an empty list that could not be read says nothing at all.
    bool groupsRead = false;
    bool processesRead = false;
    // Set when either read threw. It can be true together with processesRead: the groups failed
    // and the single processes were read in their place.
    bool listFailed = false;
    // The first error of the pass among vitals and lists. A network error goes to networkNote
    // instead, and a thermal one only leaves the state unknown.
    std::optional<std::string> failure;
    bool networkAsked = false;
    bool networkAttributed = false;
    // Bytes per second, download plus upload, by group id. A missing id means no measured rate,
    // which is not the same as a measured 0.
    std::map<std::string, std::int64_t> networkByGroup;
    std::optional<std::string> networkNote;
    ThermalState thermal = ThermalState::unknown;
};

PerformanceModel::PerformanceModel(PerformanceSources sources, TimerSource& timers, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_timers(timers), m_ending(timers)
{
    // The signals of m_ending are passed on as the model's own, so a view needs to connect to the
    // model alone.
    connect(&m_ending, &ProcessEndingSignals::marksChanged, this,
            &PerformanceModel::terminatingChanged);
    connect(&m_ending, &ProcessEndingSignals::recoveryChanged, this,
            &PerformanceModel::recoveryChanged);
}

PerformanceModel::~PerformanceModel()
{
    // The loop and a running capture hold tokens that share the stop state, so they still see this
    // request after the stop source is destroyed with the model.
    if (m_stop)
        m_stop->request_stop();
    // A page that goes with its window, without being stopped first, hands the history back
    // to the watch: else the tray would read "Measuring…" for as long as the window is shut.
    if (m_stop && m_sources.memoryWatch)
        m_sources.memoryWatch->pageIsFeedingHistory = false;
}

// --- sampling ---------------------------------------------------------------------------

QCoro::Task<> PerformanceModel::start()
{
    // A second start() while the loop runs does nothing; otherwise two loops would sample side by
    // side.
    if (m_stop)
        co_return;
    // This start owns the loop only as long as its stop source is the current one: a stop()
    // (or a stop() and a new start()) while the first sample is taken leaves this start
    // nothing to run.
    m_stop.emplace();
    // Taken before the await: by the time the first sample is in, m_stop may be empty or belong to
    // a later start(), and this run must listen to its own source.
    const std::stop_token token = m_stop->get_token();
    emit samplingChanged();
    followWatch();
    if (m_sources.network) {
        auto* network = m_sources.network;
        // Reset before the first tick() reads the network, so that the reset cannot discard a
        // reading of this run.
        network->resetThroughputBaseline();
    }
    // The model can be deleted during the await. The guarded pointer then turns null, while a
    // plain this would dangle.
    QPointer<PerformanceModel> self(this);
    co_await tick();
    if (!self || token.stop_requested())
        co_return;
    // The task is not awaited: the loop goes on by itself, and start() is complete once the first
    // sample has been taken.
    loop(self, &m_timers, token);
}

void PerformanceModel::stop()
{
    if (!m_stop)
        return;
    // The request has to come before the reset. Destroying the source alone does not signal its
    // tokens, and the loop would go on sampling.
    m_stop->request_stop();
    m_stop.reset();
    if (m_sources.memoryWatch)
        m_sources.memoryWatch->pageIsFeedingHistory = false;
    emit samplingChanged();
}

void PerformanceModel::followWatch()
{
    auto* watch = m_sources.memoryWatch.data();
    if (!watch)
        return;
    // While the page samples every two seconds, it feeds the shared history and the watch
    // adds nothing of its own.
    watch->pageIsFeedingHistory = true;
    // The page can be started again after a stop(), but the connections below outlive the stop.
    // Without this mark each restart would add another pair, and every change would be handled
    // several times.
    if (m_followsWatch)
        return;
    m_followsWatch = true;
    connect(watch, &MemoryWatching::warningChanged, this,
            [this, watch] { adoptWarning(watch->warning()); });
    // Only an error that is present is shown; when the watch clears its error, the message already
    // on the page stays.
    connect(watch, &MemoryWatching::lastDeliveryErrorChanged, this, [this, watch] {
        if (watch->lastDeliveryError())
            setActionMessage(*watch->lastDeliveryError());
    });
    // A warning that stood before the connection was made sends no signal, so the current one is
    // read once by hand.
    adoptWarning(watch->warning());
}

void PerformanceModel::adoptWarning(std::optional<MemoryWarning> warning)
{
    // evaluateMemory() comes here with each sample. Without this return an unchanged warning would
    // pull the focus back to its application every time, over whatever was focused since.
    if (warning == m_warning)
        return;
    m_warning = std::move(warning);
    // The end of a warning drops the focus, whoever set it. A warning that names no application,
    // or one that is not listed, leaves the focus as it is.
    if (!m_warning) {
        m_focusedCardID.reset();
    } else if (m_warning->appName) {
        for (const auto& group : m_groups)
            if (group.appName == *m_warning->appName) {
                m_focusedCardID = group.id;
                break;
            }
    }
    emit warningChanged();
}

void PerformanceModel::evaluateMemory()
{
    // The memory watch judges memory on its own loop; the page follows its warning.
    if (m_sources.memoryWatch || !m_vitals)
        return;
    // The clock can be supplied with the sources; the system clock is the fallback.
    const Date now = m_sources.wallClock ? m_sources.wallClock() : std::chrono::system_clock::now();
    const auto outcome = m_localWatch.step(*m_vitals, m_groups, now);
    adoptWarning(outcome.warning);
    // Comes after adoptWarning(), which may itself clear or set the focus: a group named by the
    // outcome has the last word.
    if (outcome.focusGroupID)
        m_focusedCardID = outcome.focusGroupID;
}

// Picks the same ring that adoptCapture() writes to: the watch's when there is one, else the
// model's own. The caller gets a reference, so it must not outlive the owner of that ring.
const SampleRing<VitalsSample>& PerformanceModel::vitalsHistory() const
{
    if (const auto* watch = m_sources.memoryWatch.data())
        return watch->vitalsHistory();
    return m_history;
}

// Model, timers and token come in as parameters because the model can be gone after any await;
// self is tested before it is used again.
QCoro::Task<> PerformanceModel::loop(QPointer<PerformanceModel> self, TimerSource* timers,
                                     std::stop_token stop)
{
    while (self && !stop.stop_requested()) {
        // The pause starts when the previous sample ended, so samples never overlap.
        SleepFor pause(*timers, interval, stop);
        co_await pause;
        // Both can change during the pause. Without this test a stop() in the middle of a pause
        // would still be followed by one more sample.
        if (!self || stop.stop_requested())
            break;
        co_await self->tick();
    }
}

// Takes one sample: the sources are read on the worker pool, and the result is adopted after the
// await. setSort() and setPriority() call it as well, outside the rhythm of the loop.
QCoro::Task<> PerformanceModel::tick()
{
    // The engine is asked for one of two orders, and any sort other than cpu asks for memory. The
    // list gets the order of m_sort itself later, in adoptCapture().
    const ProcessSort engineSort =
        m_sort == PerformanceSort::cpu ? ProcessSort::cpu : ProcessSort::memory;
    // Sources, sort and token are copied for the job, which runs on another thread and must not
    // read members that the model may change or take with it.
    auto sources = m_sources;
    // When tick() runs without a started loop, for example after a setSort() on a stopped page, an
    // empty token stands in; it never reports a stop.
    std::stop_token stop = m_stop ? m_stop->get_token() : std::stop_token{};
    QPointer<PerformanceModel> self(this);
    // Handed back behind a pointer: a future gives its result as a copy, and a capture holds
    // every process of the machine.
    auto capturing = QtConcurrent::run(&workerPool(), [sources, engineSort, stop]() {
        auto shared = std::make_shared<Capture>();
        Capture& result = *shared;
        // Keeps the first error only: if the vitals and then the groups fail, the page shows the
        // text about the vitals.
        auto fail = [&result](std::string text) {
            if (!result.failure)
                result.failure = std::move(text);
        };
        // Each source is read in a try of its own, so one that throws costs its own part of the
        // capture and the others are still read.
        if (sources.provider) {
            try {
                result.vitals = sources.provider->captureVitals();
            } catch (const std::exception& error) {
                fail(PlainError::text(error));
            }
        }
        if (sources.grouping) {
            try {
                result.groups = sources.grouping->appProcessGroups(groupLimit, engineSort, stop);
                result.groupsRead = true;
            } catch (const std::exception& error) {
                result.groups.clear();
                result.listFailed = true;
                fail(PlainError::text(error));
            }
        }
        // The fallback covers three cases: no grouping source, a grouping that threw, and one that
        // read an empty list.
        if (result.groups.empty() && sources.processManager) {
            try {
                result.processes =
                    sources.processManager->topProcesses(processLimit, engineSort, stop);
                result.processesRead = true;
            } catch (const std::exception& error) {
                result.processes.clear();
                result.listFailed = true;
                fail(PlainError::text(error));
            }
        }
        if (sources.network) {
            result.networkAsked = true;
            try {
                const auto snapshot = sources.network->captureNetworkSnapshot(stop);
                result.networkAttributed = snapshot.perAppAvailable;
                if (snapshot.perAppAvailable) {
                    // The views point into the ids of the snapshot, which lives until the end of
                    // this try block, longer than the set.
                    std::unordered_set<std::string_view> listed;
                    for (const auto& app : snapshot.apps) {
                        // Recorded even when the rate is not measured yet. Such an application
                        // stays out of the map, and being listed keeps it from getting the zero
                        // meant for those without a connection.
                        listed.insert(app.id);
                        if (app.throughput.isMeasured)
                            result.networkByGroup[app.id] = app.throughput.downloadBytesPerSec +
                                                            app.throughput.uploadBytesPerSec;
                    }
                    // The snapshot lists the applications that hold a connection. Once there
                    // is a reading to compare with, one that holds none moves nothing: a
                    // measured zero, not a card that says "Measuring…" for as long as it runs.
                    if (snapshot.throughput.isMeasured)
                        for (const auto& group : result.groups)
                            if (!listed.contains(group.id))
                                result.networkByGroup.emplace(group.id, 0);
                } else {
                    result.networkNote = snapshot.note;
                }
            } catch (const std::exception& error) {
                result.networkAttributed = false;
                result.networkNote = PlainError::describe(error, "read per-app network use");
            }
        }
        if (sources.thermal) {
            try {
                result.thermal = sources.thermal();
            } catch (const std::exception&) {
                result.thermal = ThermalState::unknown;
            }
        }
        return shared;
    });
    // An empty answer ends the tick here, with everything shown left as it was.
    const auto captured = co_await OwnedFuture(this, capturing);
    if (!captured || !*captured)
        co_return;
    // Moves the lists out of the shared capture rather than copying them.
    adoptCapture(std::move(**captured));
}

// Puts one capture into the members. The order counts: trends are recorded before the cards that
// use them, cards are built before the groups are moved away, memory and focus are judged on the
// new groups, and the selection is pruned last, against the new stale groups.
void PerformanceModel::adoptCapture(Capture capture)
{
    // The timer's clock, the same one that stamps the trails and the busy starts, so that their
    // differences are true durations.
    const double now = seconds(m_timers.now());
    // Without a new reading the last vitals stay in place and are marked stale below.
    if (capture.vitals) {
        m_vitals = capture.vitals;
        ++m_vitalsTicks;
        // The first reading's processor share covers an unknown stretch; it never enters the
        // history.
        if (m_vitalsTicks > 1 && m_vitals->cpuMeasured) {
            if (auto* watch = m_sources.memoryWatch.data())
                watch->recordVitals(*m_vitals, now, true);
            else
                m_history.append({m_vitals->cpuUsage, m_vitals->memoryUsedFraction()}, now);
        }
    }
    // Without a provider, missing vitals are the normal state and do not count as stale.
    m_vitalsStale = m_sources.provider && !capture.vitals;
    m_thermalState = capture.thermal;
    // A list that was read replaces the one shown, even when empty: the apps it lacks are
    // gone. One that could not be read leaves the previous list, marked as no longer current.
    const bool held = holdsListOrder();
    // The order of the branches matters when the groups were read as empty and the single
    // processes were read too: both flags are set, and the process list must win over the
    // clearing.
    if (capture.processesRead)
        m_processes = steadyProcessList(std::move(capture.processes), m_processes, held);
    else if (capture.groupsRead)
        m_processes.clear(); // the groups are the list now; single processes were not asked
    // Also true when the groups failed but the single processes were read: m_groups then still
    // comes from an earlier sample.
    m_listStale = capture.listFailed;
    // Assigned with every sample, so a pass without errors clears the last message.
    m_errorMessage = capture.failure;

    if (capture.networkAsked) {
        m_networkAttributed = capture.networkAttributed;
        m_networkByGroup = std::move(capture.networkByGroup);
        m_networkNote = capture.networkAttributed ? std::nullopt : capture.networkNote;
    } else {
        m_networkAttributed = false;
        m_networkNote.reset();
    }

    if (capture.groupsRead) {
        recordTrends(capture.groups, now);
        // The cards take the groups in the engine's order; the list takes them sorted, moved.
        PerformanceCards::ShownCards shownCards{{}, m_cardsHeld};
        for (const auto& card : m_cards)
            shownCards.ids.push_back(card.id);
        m_cards = PerformanceCards::build(capture.groups, m_networkByGroup, m_networkAttributed,
                                          memoryTrends(capture.groups), busyDurations(now),
                                          PerformanceCards::maxCards, shownCards);
        // An open app's processes hold still like the apps around them.
        for (auto& group : capture.groups) {
            // Groups are matched by id with those of the last sample. One that was not listed
            // before has no order to keep and takes its processes as the engine gave them.
            const auto before = std::find_if(m_groups.begin(), m_groups.end(),
                                             [&](const auto& g) { return g.id == group.id; });
            if (before != m_groups.end())
                group.processes =
                    steadyProcessList(std::move(group.processes), before->processes, held);
        }
        // The old m_groups serves as the order to follow while the new list is built; it is
        // replaced only when the result is complete.
        m_groups =
            held
                ? keepingOrder(apply(m_sort, std::move(capture.groups), m_networkByGroup), m_groups)
                : applySteadily(m_sort, std::move(capture.groups), m_networkByGroup, m_groups);
    }
    // Set even when every read failed; the stale marks and the error message tell that case apart.
    m_hasLoaded = true;
    evaluateMemory();
    consumePendingFocus();
    refreshStaleGroups();
    pruneSelection();
    emit sampled();
}

// Keeps one memory trail and one busy start per group id, and forgets both for groups absent from
// this sample, so an application that comes back starts afresh. The ids in seen are views into
// groups, which must stay unchanged until the end.
void PerformanceModel::recordTrends(const std::vector<AppProcessGroup>& groups, double now)
{
    std::unordered_set<std::string_view> seen;
    seen.reserve(groups.size());
    for (const auto& group : groups) {
        seen.insert(group.id);
        auto& trail = m_memoryTrail[group.id];
        trail.emplace_back(now, group.memoryBytes);
        // At time 200 a sample from 20 stays, being 180 seconds old, and one from 18 goes. The
        // sample just added has age 0, so the trail keeps at least one entry.
        std::erase_if(trail, [now](const auto& s) { return now - s.first > trailSeconds; });
        // try_emplace leaves an existing start alone: busy first at 10 and still busy at 40 makes
        // 30 seconds. A single sample that is not busy erases the start, and the count begins
        // again.
        if (PerformanceCards::isBusy(group.cpuPercent))
            m_busySince.try_emplace(group.id, now);
        else
            m_busySince.erase(group.id);
    }
    std::erase_if(m_memoryTrail, [&seen](const auto& e) { return !seen.contains(e.first); });
    std::erase_if(m_busySince, [&seen](const auto& e) { return !seen.contains(e.first); });
}

std::map<std::string, AppMemoryTrend>
PerformanceModel::memoryTrends(const std::vector<AppProcessGroup>& groups) const
{
    // Every trail belongs to a group of this sample (the others were dropped as it was
    // recorded); of two groups with one id the first names the trend.
    std::map<std::string, AppMemoryTrend> trends;
    for (const auto& group : groups) {
        const auto found = m_memoryTrail.find(group.id);
        if (found == m_memoryTrail.end() || found->second.empty() || trends.contains(group.id))
            continue;
        const auto& trail = found->second;
        // The trend compares the two ends of the trail and ignores what lies between. With samples
        // from 100 to 162 the span is 62 seconds, enough for a trend; from 100 to 158 it is not.
        const double span = trail.back().first - trail.front().first;
        if (span < trendSeconds)
            continue;
        trends.emplace(group.id, AppMemoryTrend{group.appName, trail.front().second,
                                                trail.back().second, span});
    }
    return trends;
}

// Must get the same time that recordTrends() was given: an application that has just become busy
// then reads 0.
std::map<std::string, double> PerformanceModel::busyDurations(double now) const
{
    std::map<std::string, double> busy;
    for (const auto& [id, since] : m_busySince)
        busy[id] = now - since;
    return busy;
}

void PerformanceModel::refreshStaleGroups()
{
    // The verdict needs memory pressure and swap use; until a first reading exists the stale
    // groups are left as they are.
    if (!m_vitals)
        return;
    // Only the few stale processes are copied; the verdicts on their names are kept from the
    // last sample.
    std::vector<const RunningProcess*> candidates;
    // The candidates are pointers into m_groups or m_processes, so neither list may change before
    // the classifier has returned.
    if (!m_groups.empty()) {
        for (const auto& group : m_groups)
            for (const auto& process : group.processes)
                candidates.push_back(&process);
    } else {
        for (const auto& process : m_processes)
            candidates.push_back(&process);
    }
    m_staleGroups = StaleProcessClassifier::groupsOf(
        candidates, m_vitals->memoryPressure, m_vitals->swapUsedBytes,
        std::chrono::system_clock::now(), &m_nameVerdicts);
    // An open stale group that is no longer found loses its mark, and shows closed should it come
    // back.
    std::set<std::string> kept;
    for (const auto& group : m_staleGroups)
        if (m_expandedStaleGroupIDs.contains(group.id()))
            kept.insert(group.id());
    m_expandedStaleGroupIDs = std::move(kept);
}

// --- derived ----------------------------------------------------------------------------

std::vector<AppProcessGroup> PerformanceModel::visibleGroups() const
{
    return PerformanceListPresentation::visible(m_groups, m_showAllApps);
}

bool PerformanceModel::showsUsage() const
{
    return PerformanceListPresentation::showsUsage(m_processes, m_groups);
}

std::vector<PerformanceSort> PerformanceModel::availableSorts() const
{
    return PerformanceListPresentation::availableSorts(m_groups.empty(), showsUsage(),
                                                       m_networkAttributed);
}

bool PerformanceModel::canForceQuit() const
{
    // When there is a grouping source, its answer alone decides; the process manager is asked only
    // in its absence.
    if (m_sources.grouping)
        return m_sources.grouping->supportsForceQuit();
    if (m_sources.processManager)
        return m_sources.processManager->supportsForceTerminate();
    return false;
}

// Has a value when nothing may be ended because the process manager refuses. The wording is fixed
// here, not taken from the manager, and setPriority() obeys the same refusal.
std::optional<std::string> PerformanceModel::endRefusal() const
{
    if (m_sources.processManager && m_sources.processManager->terminateRefusal())
        return std::string(QuitWording::runsAsRootEndRefusal);
    return std::nullopt;
}

bool PerformanceModel::isGroupProtected(const AppProcessGroup& group) const
{
    // The process name is preferred for the check; the application's shown name stands in only
    // when there is none.
    const auto processName = group.processName();
    return ProtectedProcess::isProtected(processName ? *processName : group.appName,
                                         group.bundleID);
}

// The rows that "select all" takes: applications in the visible part of the list, without the
// protected ones, or the single processes when there are no groups. Process rows inside an open
// application are not among them, though pruneSelection() lets them stay picked.
std::vector<std::string> PerformanceModel::selectableIDs() const
{
    std::vector<std::string> ids;
    if (!m_groups.empty()) {
        for (const auto& group : visibleGroups())
            if (group.isTerminable && !isGroupProtected(group))
                ids.push_back(appRowID(group));
    } else {
        for (const auto& process : m_processes)
            if (process.isTerminable)
                ids.push_back(pidRowID(process.pid));
    }
    return ids;
}

std::vector<std::string> PerformanceModel::backgroundIDs() const
{
    std::vector<std::string> ids;
    if (!m_groups.empty()) {
        const auto selectable = selectableIDs();
        for (const auto& group : visibleGroups()) {
            const auto id = appRowID(group);
            // Testing against selectableIDs() keeps protected and non-terminable applications out
            // here too, without repeating those rules.
            if (group.isBackgroundOnly() &&
                std::find(selectable.begin(), selectable.end(), id) != selectable.end())
                ids.push_back(id);
        }
    } else {
        for (const auto& process : m_processes)
            if (process.isTerminable && process.isBackground)
                ids.push_back(pidRowID(process.pid));
    }
    return ids;
}

// The whole rest after the prefix must be a number: "pid:412" gives 412, while "pid:", "pid:12a"
// and "app:412" give nothing.
std::optional<std::int32_t> PerformanceModel::parsePidRowID(const std::string& id)
{
    constexpr std::string_view prefix = "pid:";
    if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const char* first = id.data() + prefix.size();
    const char* last = id.data() + id.size();
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(first, last, pid);
    // The error covers text that does not start with a number and values too large for 32 bits;
    // the second test covers characters left over after the number.
    if (error != std::errc{} || end != last)
        return std::nullopt;
    return pid;
}

// --- selection, expansion, focus --------------------------------------------------------

void PerformanceModel::setActionMessage(std::optional<std::string> message,
                                        std::optional<ActionSubject> subject)
{
    // A subject without a message means nothing. Dropping it before the comparison also keeps a
    // repeated clearing from emitting a change.
    if (!message)
        subject.reset();
    if (message == m_actionMessage && subject == m_actionSubject)
        return;
    m_actionMessage = std::move(message);
    m_actionSubject = std::move(subject);
    emit actionMessageChanged();
}

// Keeps m_selection and m_picks in step, so changes to the selection should go through here. An id
// that stays selected keeps its first pick, unrefreshed: that is what lets pruneSelection() notice
// that another process has taken over the row.
void PerformanceModel::setSelection(std::set<std::string> selection)
{
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    std::erase_if(m_picks, [this](const auto& e) { return !m_selection.contains(e.first); });
    // An id that matches no listed row is still selected, only without a pick.
    for (const auto& id : m_selection)
        if (!m_picks.contains(id))
            if (auto pick = resolvePick(id))
                m_picks.emplace(id, std::move(*pick));
    emit selectionChanged();
}

// Finds the name, pid and start time that a row id stands for now. An application's start time is
// that of its main process, and is empty when that process is not listed.
std::optional<PerformanceModel::Pick> PerformanceModel::resolvePick(const std::string& id) const
{
    if (id.starts_with("app:")) {
        const std::string groupID = id.substr(4);
        for (const auto& group : m_groups)
            if (group.id == groupID) {
                const auto main = mainProcess(group);
                return Pick{group.appName, group.mainPID, main ? main->startedAt : std::nullopt};
            }
        return std::nullopt;
    }
    if (const auto pid = parsePidRowID(id)) {
        // Listed processes come first; the stale groups are searched only for a pid found in
        // neither list.
        if (const auto process = findProcess(*pid))
            return Pick{process->name, process->pid, process->startedAt};
        for (const auto& group : m_staleGroups)
            for (const auto& instance : group.instances)
                if (instance.pid == *pid)
                    return Pick{instance.name, instance.pid, instance.startedAt};
    }
    return std::nullopt;
}

void PerformanceModel::toggleSelected(const std::string& id)
{
    auto next = m_selection;
    if (!next.erase(id))
        next.insert(id);
    setSelection(std::move(next));
}

void PerformanceModel::clearRecovery()
{
    m_ending.clearRecovery();
}

void PerformanceModel::setSort(PerformanceSort sort)
{
    m_sort = sort;
    // Reorders even while the rows are held, since a new order was asked for. Later held samples
    // then keep this order, because they follow m_groups.
    m_groups = apply(m_sort, m_groups, m_networkByGroup);
    emit sampled();
    // Regrouped by the engine in the new order at once, without waiting for the loop.
    tick();
}

// Rows hold still while the list is held, while something is picked, or while a listed application
// is open, so that a row does not move away under the person using it.
bool PerformanceModel::holdsListOrder() const
{
    // An open app that has closed holds nothing: only the rows listed count.
    return m_listHeld || !m_selection.empty() ||
           std::any_of(m_groups.begin(), m_groups.end(),
                       [this](const auto& group) { return isExpanded(group); });
}

std::vector<AppProcessGroup>
PerformanceModel::keepingOrder(std::vector<AppProcessGroup> fresh,
                               const std::vector<AppProcessGroup>& shown)
{
    std::vector<std::string> ids;
    ids.reserve(shown.size());
    for (const auto& group : shown)
        ids.push_back(group.id);
    return keptOrder(std::move(fresh), ids, [](const AppProcessGroup& g) { return g.id; });
}

void PerformanceModel::setListHeld(bool held)
{
    if (held == m_listHeld)
        return;
    m_listHeld = held;
    // Letting go does not reorder while a pick or an open application still holds the rows. When
    // the hold begins, this returns as well.
    if (holdsListOrder())
        return;
    // A copy is needed: m_groups is moved into the call that also reads the shown order.
    const auto shown = m_groups;
    m_groups = applySteadily(m_sort, std::move(m_groups), m_networkByGroup, shown);
    pruneSelection();
    emit sampled();
}

void PerformanceModel::setCardsHeld(bool held)
{
    // The cards take their order again with the next sample, without a jump now.
    m_cardsHeld = held;
}

std::vector<RunningProcess>
PerformanceModel::steadyProcessList(std::vector<RunningProcess> fresh,
                                    const std::vector<RunningProcess>& shown, bool held) const
{
    if (!held)
        return steadyProcesses(m_sort, std::move(fresh), shown);
    std::vector<std::string> ids;
    ids.reserve(shown.size());
    // The key joins pid and start time, so a new process that got an old pid does not inherit the
    // old one's place.
    for (const auto& process : shown)
        ids.push_back(processRowID(process.pid, process.startedAt));
    return keptOrder(std::move(fresh), ids,
                     [](const RunningProcess& p) { return processRowID(p.pid, p.startedAt); });
}

void PerformanceModel::setShowAllApps(bool showAll)
{
    m_showAllApps = showAll;
    // Only a shorter list can hide picked rows; showing more rows takes none away.
    if (!showAll)
        pruneSelection();
    emit sampled();
}

void PerformanceModel::selectAllProcesses()
{
    // Replaces the selection rather than adding to it: rows picked before that are not in this
    // list are dropped.
    const auto ids = selectableIDs();
    setSelection({ids.begin(), ids.end()});
}

void PerformanceModel::selectBackgroundApps()
{
    const auto ids = backgroundIDs();
    setSelection({ids.begin(), ids.end()});
}

void PerformanceModel::clearSelection()
{
    setSelection({});
}

void PerformanceModel::toggleExpanded(const AppProcessGroup& group)
{
    const bool closed = m_expandedGroupIDs.erase(group.id) > 0;
    if (!closed)
        m_expandedGroupIDs.insert(group.id);
    emit expansionChanged();
    // The picks of the rows that closed go at once, as when "Show fewer" shortens the list,
    // rather than staying picked unseen until the next sample drops them.
    if (closed)
        pruneSelection();
}

bool PerformanceModel::isExpanded(const AppProcessGroup& group) const
{
    return m_expandedGroupIDs.contains(group.id);
}

void PerformanceModel::toggleStaleGroupExpanded(const StaleProcessGroup& group)
{
    if (!m_expandedStaleGroupIDs.erase(group.id()))
        m_expandedStaleGroupIDs.insert(group.id());
    emit expansionChanged();
}

bool PerformanceModel::isStaleGroupExpanded(const StaleProcessGroup& group) const
{
    return m_expandedStaleGroupIDs.contains(group.id());
}

void PerformanceModel::focus(const std::string& groupID)
{
    // The card is focused and its application opened together, which also makes the list hold its
    // order from the next sample on.
    m_focusedCardID = groupID;
    m_expandedGroupIDs.insert(groupID);
    // The waiting request is settled by any focus. Left in the defaults, it would be taken up
    // again as soon as the focus was cleared.
    if (m_sources.defaults)
        m_sources.defaults->remove(MemoryWatching::pendingFocusKey);
    emit expansionChanged();
}

void PerformanceModel::consumePendingFocus()
{
    // The memory watch names the application its notification was about; until that
    // application is listed the request waits, and a card the page already focuses wins.
    if (m_focusedCardID || !m_sources.defaults)
        return;
    const auto wanted = m_sources.defaults->string(MemoryWatching::pendingFocusKey);
    if (!wanted)
        return;
    // When no group matches, the key stays in the defaults and the next sample tries again.
    for (const auto& group : m_groups)
        if (group.id == *wanted) {
            focus(group.id);
            return;
        }
}

void PerformanceModel::focusWarnedApp(const MemoryWarning& warning)
{
    if (!warning.appName)
        return;
    for (const auto& group : m_groups)
        if (group.appName == *warning.appName) {
            focus(group.id);
            return;
        }
}

// One process marked as ending is enough for the whole card. A card whose group is no longer
// listed does not count as quitting.
bool PerformanceModel::isQuitting(const PerformanceCard& card) const
{
    for (const auto& group : m_groups)
        if (group.id == card.id)
            return std::any_of(group.processes.begin(), group.processes.end(),
                               [this](const auto& p) { return terminating().contains(p.pid); });
    return false;
}

void PerformanceModel::pruneSelection()
{
    // Nothing picked, nothing to drop: every sample comes here, and the rows that could be
    // picked cost a copy of the list to find.
    if (m_selection.empty())
        return;
    // The rows that may stay picked come from three places: the selectable rows, the terminable
    // instances of stale groups, and the terminable processes of open, visible applications.
    const auto selectable = selectableIDs();
    std::set<std::string> valid(selectable.begin(), selectable.end());
    for (const auto& group : m_staleGroups)
        for (const auto& instance : group.instances)
            if (instance.isTerminable)
                valid.insert(pidRowID(instance.pid));
    // The process rows of an opened application can be picked too; they stay picked while
    // they are listed.
    for (const auto& group : visibleGroups())
        if (isExpanded(group))
            for (const auto& process : group.processes)
                if (process.isTerminable)
                    valid.insert(pidRowID(process.pid));
    std::set<std::string> kept;
    // The intersection needs both ranges in the same sorted order, which two sets of strings have.
    std::set_intersection(m_selection.begin(), m_selection.end(), valid.begin(), valid.end(),
                          std::inserter(kept, kept.end()));
    // A pick is of the process the person saw: when its row now shows another one (the app
    // restarted, or its pid went to a new process), the row is no longer picked.
    std::erase_if(kept, [this](const std::string& id) {
        // Without a stored pick there is nothing to compare, so the id stays. Otherwise pid and
        // start time must both match: a "pid:412" picked when that process had started at 10:00 is
        // dropped if 412 now shows a start at 10:05.
        const auto picked = m_picks.find(id);
        if (picked == m_picks.end())
            return false;
        const auto now = resolvePick(id);
        return now &&
               (now->pid != picked->second.pid || now->startedAt != picked->second.startedAt);
    });
    setSelection(std::move(kept));
}

// Lists the names in the order of the rows: each application before its processes, then single
// processes, then stale ones. An id listed in two places gives one name, but two different
// processes of the same name both appear.
std::vector<std::string> PerformanceModel::pickedNames() const
{
    std::vector<std::string> names;
    std::set<std::string> named;
    const auto add = [&](const std::string& id) {
        if (!m_selection.contains(id) || !named.insert(id).second)
            return;
        // The name stored with the pick is preferred, since the row may be gone by now; the
        // current row is asked only when nothing was stored.
        const auto pick = m_picks.find(id);
        if (pick != m_picks.end())
            names.push_back(pick->second.name);
        else if (const auto now = resolvePick(id))
            names.push_back(now->name);
    };
    for (const auto& group : m_groups) {
        add(appRowID(group));
        for (const auto& process : group.processes)
            add(pidRowID(process.pid));
    }
    for (const auto& process : m_processes)
        add(pidRowID(process.pid));
    for (const auto& group : m_staleGroups)
        for (const auto& instance : group.instances)
            add(pidRowID(instance.pid));
    // Picks found in no list come last, so that they are still named; those added above are
    // skipped.
    for (const auto& id : m_selection)
        add(id);
    return names;
}

// --- closing ----------------------------------------------------------------------------

bool PerformanceModel::canRestorePriority() const
{
    // Without a priority manager the answer is true. setPriority() uses it to decide whether to
    // say that the throttling lasts until the process is started again.
    return !m_sources.priorityManager || m_sources.priorityManager->canRestorePriority();
}

int PerformanceModel::coreCount() const
{
    // A count from the vitals is preferred if positive; the fallback is at least 1, so a caller
    // may divide by the result.
    if (m_vitals && m_vitals->coreCount > 0)
        return m_vitals->coreCount;
    return std::max(QThread::idealThreadCount(), 1);
}

std::optional<RunningProcess> PerformanceModel::mainProcess(const AppProcessGroup& group) const
{
    // Gives nothing when the group has no main pid, and also when that pid is not among the
    // processes listed with it.
    if (!group.mainPID)
        return std::nullopt;
    for (const auto& process : group.processes)
        if (process.pid == *group.mainPID)
            return process;
    return std::nullopt;
}

// Returns a copy, which stays valid after the next sample has replaced the lists.
std::optional<RunningProcess> PerformanceModel::findProcess(std::int32_t pid) const
{
    for (const auto& process : m_processes)
        if (process.pid == pid)
            return process;
    for (const auto& group : m_groups)
        for (const auto& process : group.processes)
            if (process.pid == pid)
                return process;
    return std::nullopt;
}

// --- throttling -------------------------------------------------------------------------

std::string PerformanceModel::priorityFailureMessage(const std::string& processName,
                                                     const std::exception& error)
{
    // The engine's own wording already says what failed; the sentence names the process once
    // and keeps only the reason.
    std::string reason = VitalsError::reasonOf(error);
    if (const auto* vitals = dynamic_cast<const VitalsError*>(&error);
        vitals && vitals->kind() == VitalsError::Kind::notTerminable)
        reason = std::string(AppConfig::Brand::productName) + " leaves that process alone";
    // Trailing dots and spaces go because the sentence adds its own full stop: a reason "Access
    // denied. " ends up as "Access denied" plus one dot. An empty reason leaves out the colon as
    // well.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    std::string out = "Couldn't change " + processName + "'s priority";
    if (!reason.empty())
        out += ": " + reason;
    return out + ".";
}

// The process is taken by value: the coroutine still needs its name, pid and start time after the
// await, when a new sample may have replaced the row it came from.
QCoro::Task<> PerformanceModel::setPriority(ProcessPriority priority, RunningProcess process)
{
    auto* manager = m_sources.priorityManager;
    if (!manager || endRefusal())
        co_return;
    QPointer<PerformanceModel> self(this);
    auto owner = m_sources.owner;
    auto renicing =
        QtConcurrent::run(&workerPool(),
                          [manager, owner, priority, pid = process.pid, name = process.name,
                           startedAt = process.startedAt]() -> std::optional<std::string> {
                              try {
                                  // Only the process the row showed is reniced: the start time is
                                  // checked first.
                                  manager->setPrioritySince(priority, pid, startedAt);
                              } catch (const std::exception& error) {
                                  return priorityFailureMessage(name, error);
                              }
                              return std::nullopt;
                          });
    const auto answered = co_await OwnedFuture(this, renicing);
    if (!answered)
        co_return;
    // Two levels of optional: the outer one, tested above, says whether an answer came at all, and
    // the inner one holds the error text, empty on success.
    const auto& failure = *answered;
    // Ties the message to the row and to the start time, so that it can be told from a later
    // process with the same pid.
    const ActionSubject subject{pidRowID(process.pid), process.startedAt};
    if (failure) {
        setActionMessage(*failure, subject);
        co_return;
    }
    if (priority == ProcessPriority::normal)
        setActionMessage("Restored " + process.name + " to normal priority.", subject);
    else
        setActionMessage(
            "Throttled " + process.name +
                " — it keeps running but now yields CPU to everything else." +
                (canRestorePriority() ? "" : " It stays throttled until it is started again."),
            subject);
    // Samples at once so that the page need not wait for the loop's next pause to end; after a
    // failure no sample is taken.
    co_await tick();
}

} // namespace varnelle
