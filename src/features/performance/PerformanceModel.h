#pragma once

#include "core/process/AppMemoryTrend.h"
#include "core/process/AppProcessGroup.h"
#include "core/process/ProcessPriority.h"
#include "core/process/RunningProcess.h"
#include "core/vitals/MemoryWarning.h"
#include "core/vitals/SystemVitals.h"
#include "monitor/LiveSamples.h"
#include "monitor/MemoryWatchCore.h"
#include "monitor/MemoryWatching.h"
#include "monitor/PerformanceCard.h"
#include "monitor/PerformanceSort.h"
#include "monitor/ProcessEnding.h"
#include "monitor/QuitCoordinator.h"
#include "monitor/QuitRecovery.h"
#include "monitor/SampleRing.h"
#include "monitor/StaleProcessClassifier.h"
#include "monitor/StaleProcessGroup.h"
#include "monitor/ThermalState.h"
#include "monitor/TimerSource.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

class ActivityStore;
class AppProcessGrouping;
class NetworkMonitor;
class ProcessManager;
class ProcessPriorityManager;
class SystemVitalsProvider;
class UserDefaults;

// Where the page's readings come from and where its actions go. Any of them may be missing:
// the page then shows less and offers less, and says nothing about it.
struct PerformanceSources {
    SystemVitalsProvider* provider = nullptr;
    AppProcessGrouping* grouping = nullptr;
    ProcessManager* processManager = nullptr;
    ProcessPriorityManager* priorityManager = nullptr;
    NetworkMonitor* network = nullptr;
    std::shared_ptr<ActivityStore> activityStore;
    std::string deviceName;
    // The application's memory watch: while it lives it judges memory, keeps the shared vitals
    // history and is told when the page feeds that history itself. Main thread only.
    QPointer<MemoryWatching> memoryWatch;
    // Reads the machine's thermal state; called on a worker. Unknown without it.
    std::function<ThermalState()> thermal;
    // The wall clock the memory judge reads when there is no memory watch; the system's when
    // empty.
    std::function<Date()> wallClock;
    // Where the memory watch leaves the application its notification was about; the page
    // focuses it once it is listed. Main thread only.
    std::shared_ptr<UserDefaults> defaults;
    // Keeps the object behind the pointers alive while a worker still reads from it.
    std::shared_ptr<void> owner;
};

// The state behind the performance page: samples the machine every two seconds while the page
// is shown, and closes or throttles what the person picked, always asking first and then
// checking that the target really went. Main thread only; the captures run on a worker.
class PerformanceModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds interval{2};
    static constexpr int groupLimit = 512;
    static constexpr int processLimit = 8;

    explicit PerformanceModel(PerformanceSources sources,
                              TimerSource& timers = TimerSource::system(),
                              QObject* parent = nullptr);
    ~PerformanceModel() override;

    // Samples once, then every interval until stop(). A stop() that comes while the first
    // sample is still being taken wins: no loop is left running.
    QCoro::Task<> start();
    void stop();
    bool isSampling() const { return m_stop.has_value(); }

    // Published state.
    const std::optional<SystemVitals>& vitals() const { return m_vitals; }
    // The processor cores every CPU figure on the page is a share of: the vitals' count, else
    // the cores this process may run on.
    int coreCount() const;
    const std::vector<AppProcessGroup>& groups() const { return m_groups; }
    const std::vector<RunningProcess>& processes() const { return m_processes; }
    PerformanceSort sort() const { return m_sort; }
    const std::vector<PerformanceCard>& cards() const { return m_cards; }
    const std::vector<StaleProcessGroup>& staleGroups() const { return m_staleGroups; }
    // The processes being ended right now.
    const std::set<std::int32_t>& terminating() const { return m_ending.marks(); }
    const std::map<std::string, std::int64_t>& networkByGroup() const { return m_networkByGroup; }
    bool networkAttributed() const { return m_networkAttributed; }
    const std::optional<std::string>& networkNote() const { return m_networkNote; }
    bool showAllApps() const { return m_showAllApps; }
    const std::optional<std::string>& focusedCardID() const { return m_focusedCardID; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    // The last sample could not read the vitals: the figures shown are the previous reading's.
    bool vitalsStale() const { return m_vitalsStale; }
    // The last sample could not read the running apps: the list shown is an earlier one's.
    bool listStale() const { return m_listStale; }
    const std::optional<std::string>& actionMessage() const { return m_actionMessage; }
    // The row the action message is about, so the list can say it there: its row identifier
    // and, for a process, its start (a later process with the same pid is another row). None
    // for a message about several rows.
    struct ActionSubject {
        std::string rowID;
        std::optional<Date> startedAt;
        bool operator==(const ActionSubject&) const = default;
    };
    const std::optional<ActionSubject>& actionSubject() const { return m_actionSubject; }
    const std::set<std::string>& selection() const { return m_selection; }
    bool hasLoaded() const { return m_hasLoaded; }
    const std::set<std::string>& expandedGroupIDs() const { return m_expandedGroupIDs; }
    const std::set<std::string>& expandedStaleGroupIDs() const { return m_expandedStaleGroupIDs; }
    const std::optional<QuitRecovery>& pendingRecovery() const { return m_ending.recovery(); }
    // The memory watch's history while the watch lives, else the page's own.
    const SampleRing<VitalsSample>& vitalsHistory() const;
    int vitalsTicks() const { return m_vitalsTicks; }
    const std::optional<MemoryWarning>& warning() const { return m_warning; }
    ThermalState thermalState() const { return m_thermalState; }

    // Derived.
    std::vector<AppProcessGroup> visibleGroups() const;
    bool showsUsage() const;
    std::vector<PerformanceSort> availableSorts() const;
    bool canForceQuit() const;
    // Whether a throttled process can be restored to normal priority in this run; where it
    // cannot, throttling lasts until the program starts again and the page says so first.
    bool canRestorePriority() const;
    // Why this run quits, stops and throttles nothing here, as the sentence the list's rows,
    // their menus and the list itself say; none when those may work.
    std::optional<std::string> endRefusal() const;
    std::vector<std::string> selectableIDs() const;
    std::vector<std::string> backgroundIDs() const;
    // The names of the picked rows as they were when picked, in the list's order (picks no
    // longer listed last), for a confirmation to say what it acts on.
    std::vector<std::string> pickedNames() const;

    // Row identifiers.
    static std::string appRowID(const AppProcessGroup& group) { return "app:" + group.id; }
    static std::string pidRowID(std::int32_t pid) { return "pid:" + std::to_string(pid); }
    // The pid of a "pid:" identifier: the whole rest must be a decimal in the signed 32-bit
    // range, or there is none.
    static std::optional<std::int32_t> parsePidRowID(const std::string& id);

    // Writable from outside.
    void setActionMessage(std::optional<std::string> message,
                          std::optional<ActionSubject> subject = std::nullopt);
    void setSelection(std::set<std::string> selection);
    void toggleSelected(const std::string& id);
    void clearRecovery();

    // The list.
    // While the pointer is over the list (the view says so), an app is open or something is
    // picked, the rows keep the order they are shown in: a sample updates their figures, drops
    // the apps that closed and adds new ones at the end, so nothing moves under a click. The
    // list sorts again when the pointer leaves it, and whenever the sort is chosen.
    // Near-equal figures keep their places from one sample to the next whether held or not
    // (the processes of an open app and the single processes too).
    void setListHeld(bool held);
    bool holdsListOrder() const;
    // While the pointer rests over the cards (the page says so), the cards keep their places.
    void setCardsHeld(bool held);
    bool holdsCards() const { return m_cardsHeld; }
    // `fresh` in the order of `shown` (the rows still there), then the rows `shown` lacks, in
    // their own order.
    static std::vector<AppProcessGroup> keepingOrder(std::vector<AppProcessGroup> fresh,
                                                     const std::vector<AppProcessGroup>& shown);
    void setSort(PerformanceSort sort);
    void setShowAllApps(bool showAll);
    void selectAllProcesses();
    void selectBackgroundApps();
    void clearSelection();
    void toggleExpanded(const AppProcessGroup& group);
    bool isExpanded(const AppProcessGroup& group) const;
    void toggleStaleGroupExpanded(const StaleProcessGroup& group);
    bool isStaleGroupExpanded(const StaleProcessGroup& group) const;
    // Focuses and expands a group, and settles any focus request the memory watch left.
    void focus(const std::string& groupID);
    // Brings forward the application a memory warning names, when it is listed.
    void focusWarnedApp(const MemoryWarning& warning);
    bool isQuitting(const PerformanceCard& card) const;

    // Actions; each reports through actionMessage, pendingRecovery and terminating.
    QCoro::Task<> terminate(RunningProcess process);
    QCoro::Task<> forceTerminate(RunningProcess process);
    QCoro::Task<> quit(AppProcessGroup group);
    QCoro::Task<> forceQuit(AppProcessGroup group);
    QCoro::Task<> quitCard(PerformanceCard card, bool force);
    QCoro::Task<> quitSelected(bool force);
    QCoro::Task<> setPriority(ProcessPriority priority, RunningProcess process);

    // One sample now, outside the loop.
    QCoro::Task<> tick();

    // The one sentence a failed priority change of `processName` reads.
    static std::string priorityFailureMessage(const std::string& processName,
                                              const std::exception& error);
    static std::string batchQuitMessage(int closed, const std::vector<std::string>& stillOpen,
                                        const std::vector<std::string>& failures, bool force,
                                        const std::vector<std::string>& unverified,
                                        const std::vector<std::string>& alreadyClosed = {});

signals:
    void sampled();
    void selectionChanged();
    void terminatingChanged();
    void actionMessageChanged();
    void recoveryChanged();
    void expansionChanged();
    void samplingChanged();
    void warningChanged();

private:
    struct Capture;
    enum class Strength { ask, force };

    static QCoro::Task<> loop(QPointer<PerformanceModel> self, TimerSource* timers,
                              std::stop_token stop);
    void adoptCapture(Capture capture);
    void adoptWarning(std::optional<MemoryWarning> warning);
    void followWatch();
    void evaluateMemory();
    void recordTrends(const std::vector<AppProcessGroup>& groups, double now);
    // The trails long enough to tell a trend, named after the groups.
    std::map<std::string, AppMemoryTrend>
    memoryTrends(const std::vector<AppProcessGroup>& groups) const;
    std::map<std::string, double> busyDurations(double now) const;
    void consumePendingFocus();
    void refreshStaleGroups();
    void pruneSelection();
    bool isGroupProtected(const AppProcessGroup& group) const;
    std::optional<RunningProcess> mainProcess(const AppProcessGroup& group) const;
    std::optional<RunningProcess> findProcess(std::int32_t pid) const;

    // Ending processes (PerformanceEnding.cpp).
    using Ending = ProcessEnding<std::int32_t>;
    QuitCoordinator::Request processRequest(const RunningProcess& process, Strength strength);
    QuitCoordinator::Request appRequest(const AppProcessGroup& group, Strength strength);
    QuitCoordinator::RunningTest processCheck(const RunningProcess& process) const;
    QuitCoordinator::RunningTest appCheck(const AppProcessGroup& group) const;
    // How much of an application that did not close is still running, or nothing to add.
    std::string stillRunningSentence(const AppProcessGroup& group) const;
    QCoro::Task<> endProcess(RunningProcess process, Strength strength);
    QCoro::Task<> endApp(AppProcessGroup group, Strength strength);
    // Says how one ending went and, for a close, records it and samples again.
    // What still runs of an application asked to close before: as the latest listing has it
    // (as it was when none lists it), without the processes that have ended since.
    AppProcessGroup stillOpen(const AppProcessGroup& group) const;
    QCoro::Task<> settle(QuitCoordinator::Report report, ActionSubject subject, std::string summary,
                         std::int64_t itemCount);
    QCoro::Task<> record(std::string summary, std::int64_t itemCount);

    PerformanceSources m_sources;
    // `fresh` in the order `shown` holds (held) or steadily sorted.
    std::vector<RunningProcess> steadyProcessList(std::vector<RunningProcess> fresh,
                                                  const std::vector<RunningProcess>& shown,
                                                  bool held) const;

    TimerSource& m_timers;
    std::optional<std::stop_source> m_stop;

    std::optional<SystemVitals> m_vitals;
    std::vector<AppProcessGroup> m_groups;
    std::vector<RunningProcess> m_processes;
    PerformanceSort m_sort = PerformanceSort::cpu;
    std::vector<PerformanceCard> m_cards;
    std::vector<StaleProcessGroup> m_staleGroups;
    StaleProcessClassifier::NameVerdicts m_nameVerdicts;
    std::map<std::string, std::int64_t> m_networkByGroup;
    bool m_networkAttributed = false;
    std::optional<std::string> m_networkNote;
    bool m_showAllApps = false;
    bool m_listHeld = false;
    bool m_cardsHeld = false;
    std::optional<std::string> m_focusedCardID;
    std::optional<std::string> m_errorMessage;
    bool m_vitalsStale = false;
    bool m_listStale = false;
    std::optional<std::string> m_actionMessage;
    std::optional<ActionSubject> m_actionSubject;
    std::set<std::string> m_selection;
    bool m_hasLoaded = false;
    std::set<std::string> m_expandedGroupIDs;
    std::set<std::string> m_expandedStaleGroupIDs;
    SampleRing<VitalsSample> m_history;
    std::optional<MemoryWarning> m_warning;
    ThermalState m_thermalState = ThermalState::unknown;
    MemoryWatchCore m_localWatch;
    bool m_followsWatch = false;
    int m_vitalsTicks = 0;
    std::map<std::string, std::vector<std::pair<double, std::int64_t>>> m_memoryTrail;
    std::map<std::string, double> m_busySince;

    // What each picked row showed when it was picked, so the batch acts on that process or
    // application and on nothing that took its pid or its place since.
    struct Pick {
        std::string name;
        std::optional<std::int32_t> pid;
        std::optional<Date> startedAt;
    };
    std::map<std::string, Pick> m_picks;
    std::optional<Pick> resolvePick(const std::string& id) const;

    // What a batch could not send, by why; its asked targets' outcomes come from the flow.
    struct BatchTally {
        std::vector<std::string> stillOpen, failures, unverified, alreadyClosed, skipped;
    };
    // The target a picked row names now, or none (noted in the tally) when it closed, changed
    // or became off-limits since it was picked. `name` is what the batch's line calls it.
    std::optional<Ending::Target> batchTarget(const std::string& id,
                                              const std::optional<Pick>& pick, Strength strength,
                                              BatchTally& tally, std::string& name);

    // Marks the processes being ended, keeps the still-open offer, runs the batches.
    Ending m_ending;
};

} // namespace varnelle
