#include "features/tools/ToolsModel.h"

#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/MaintenanceScheduler.h"
#include "core/capabilities/PrivilegedHelping.h"
#include "core/health/ToolAction.h"
#include "core/protection/ProtectionWatching.h"
#include "core/settings/UserDefaults.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/PlainError.h"
#include "core/text/UnicodeText.h"
#include "features/tools/ToolRunOutcome.h"
#include "shell/ActivityRecording.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/OwnedFuture.h"
#include "shell/SectionFindingsModel.h"
#include "ui/page/SectionPageMode.h"

#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <memory>

namespace varnelle {

namespace {

struct RunOutcome {
    std::optional<CleanupResult> result;
    std::string error;
    bool cancelled = false;
    // The tool said in its own words why it stopped ("No Applications folder found to
    // re-register."): those reach the page as they are.
    bool ownReason = false;
};

} // namespace

std::vector<ToolAction> offeredTools(const std::vector<ToolAction>& tools)
{
    std::vector<ToolAction> out;
    for (const ToolAction& tool : tools) {
        if (tool.isAvailable)
            out.push_back(tool);
    }
    return out;
}

bool hasWorkToDo(const ToolAction& tool)
{
    return tool.isAvailable && !tool.nothingToDo;
}

ToolsModel::ToolsModel(AppEnvironment& env, QObject* parent)
    : QObject(parent), m_env(env),
      m_mode(new SectionPageMode(Section::tools, env.services().defaults, this))
{
    connect(m_mode, &SectionPageMode::modeChanged, this, &ToolsModel::changed);
    env.navigator().observePendingToolID(this, [this](std::optional<std::string> id) {
        if (!id)
            return;
        m_env.navigator().setPendingToolID(std::nullopt);
        runToolByID(*id);
    });
    env.center().observe(AppNotificationName::varnelleEmptyTrash, this, [this](const auto&) {
        // Only a list already loaded: the command acts on what the page shows.
        if (const ToolAction* tool = find(std::string(ToolAction::emptyTrashID)))
            attemptRun(*tool);
    });
    if (auto* helper = env.privilegedHelper())
        helper->observeHelperState(this, [this] { emit changed(); });
}

ToolsModel::~ToolsModel()
{
    m_runStop.request_stop();
    m_stop.request_stop();
}

const ToolAction* ToolsModel::find(const std::string& id) const
{
    for (const ToolAction& tool : m_tools) {
        if (tool.id == id)
            return &tool;
    }
    return nullptr;
}

void ToolsModel::appear()
{
    load();
    if (auto* scheduler = dynamic_cast<MaintenanceScheduler*>(&m_env.engine()))
        m_autoMaintenance = scheduler->isAutoMaintenanceEnabled();
    else
        m_autoMaintenance = false;
    refreshProtection();
    refreshHelper();
    emit changed();
}

QCoro::Task<> ToolsModel::load()
{
    if (m_loading)
        co_return;
    m_loading = true;
    // Listing the tools measures the Trash, which may take a while: never on this thread.
    auto future = QtConcurrent::run(&workerPool(), [engine = m_env.sharedEngine()] {
        return offeredTools(engine->availableTools());
    });
    auto tools = co_await OwnedFuture(this, future);
    if (!tools)
        co_return;
    m_loading = false;
    m_loaded = true;
    m_tools = std::move(*tools);
    emit changed();
    if (auto queued = std::exchange(m_queuedID, std::nullopt))
        runToolByID(*queued);
}

QCoro::Task<> ToolsModel::refreshProtection()
{
    auto* watching = dynamic_cast<ProtectionWatching*>(&m_env.engine());
    if (!watching) {
        m_protectionOn = false;
        m_protectionMuted = false;
        co_return;
    }
    m_protectionOn = watching->isProtectionWatchEnabled();
    // The notification check may wait for the session bus.
    auto future = QtConcurrent::run(&workerPool(), [engine = m_env.sharedEngine()] {
        auto* w = dynamic_cast<ProtectionWatching*>(engine.get());
        return w && w->notificationsAuthorized();
    });
    const auto authorized = co_await OwnedFuture(this, future);
    if (!authorized)
        co_return;
    m_protectionOn = watching->isProtectionWatchEnabled();
    m_protectionMuted = m_protectionOn && !*authorized;
    emit changed();
}

std::string ToolsModel::confirmationTitle(const ToolAction& tool)
{
    // A title that is already a command asks itself ("Empty Trash?"); "Run" goes before a
    // title that names a thing.
    const auto title = UnicodeText::trimmedSpacesAndTabs(tool.title);
    const auto first = title.substr(0, title.find(' '));
    if (ToolAction::leadingVerbs().contains(UnicodeText::lowercased(first)))
        return title + "?";
    return "Run " + tool.title + "?";
}

std::string ToolsModel::confirmationMessage(const ToolAction& tool)
{
    if (!tool.estimatedBytes)
        return tool.subtitle;
    // A subtitle written as a caption has no full stop; the next sentence needs one.
    const bool ends = !tool.subtitle.empty() &&
                      std::string_view(".!?").find(tool.subtitle.back()) != std::string_view::npos;
    return tool.subtitle + (ends ? "" : ".") + " Varnelle will reclaim " +
           formattedBytes(*tool.estimatedBytes) + ".";
}

std::string ToolsModel::simpleHeadline() const
{
    // The helper's card stands over the headline: where it still asks to be installed or
    // approved, the headline says what it waits for in the card's own words, and does not call
    // the tools "both" or "all" ready while one more thing on the page is not.
    const auto helper = helperState();
    std::string helperNote;
    if (helper && helper->kind == HelperState::Kind::awaitingApproval)
        helperNote = " System-level cleanup is waiting for your approval: use Open Settings above.";
    else if (helper && helper->kind != HelperState::Kind::ready)
        helperNote = " System-level cleanup needs its helper first: use Install above.";
    const bool wholePage = helperNote.empty();
    if (m_tools.empty())
        return "No utilities are exposed on this computer." + helperNote;
    // While a tool runs the page says so, as its tile and the orb do, rather than calling it
    // ready.
    if (m_running) {
        const auto running = std::find_if(m_tools.begin(), m_tools.end(),
                                          [&](const ToolAction& t) { return t.id == *m_running; });
        if (running != m_tools.end())
            return running->title + " is running." + helperNote;
    }
    const auto ready = std::count_if(m_tools.begin(), m_tools.end(), hasWorkToDo);
    if (ready == 0)
        return "Nothing to do here yet." + helperNote;
    if (ready == 1)
        return "1 tool is ready to run." + helperNote;
    if (static_cast<std::size_t>(ready) < m_tools.size() || !wholePage)
        return std::to_string(ready) + " tools are ready to run." + helperNote;
    // "All 2" says less than a person would: two are both.
    if (ready == 2)
        return "Both tools are ready to run.";
    return "All " + std::to_string(m_tools.size()) + " tools are ready to run.";
}

std::vector<ToolsModel::ChapterTile> ToolsModel::simpleTiles() const
{
    std::vector<ChapterTile> tiles;
    for (std::size_t i = 0; i < m_tools.size() && i < 4; ++i) {
        const ToolAction& tool = m_tools[i];
        const bool running = m_running == tool.id;
        tiles.push_back(
            {tool.id, tool.title,
             running ? "Stops " + tool.title + "."
                     : tool.subtitle + ". Opens the Advanced layer at " + tool.title + ".",
             static_cast<int>(i), hasWorkToDo(tool), running, running && m_stopRequested});
    }
    return tiles;
}

OrbIntent ToolsModel::orbIntent()
{
    if (m_tools.empty())
        return OrbIntent::make(Section::tools, OrbVerb::scan,
                               QStringLiteral("Nothing to do here yet"), false, false,
                               QStringLiteral("Scan"));
    QPointer<ToolsModel> self(this);
    if (m_running) {
        const ToolAction* tool = find(*m_running);
        const std::string title = tool ? tool->title : m_tools.front().title;
        return OrbIntent::stopping(Section::tools,
                                   QString::fromStdString("Running " + title + "\u2026"),
                                   orbVerbLabel(OrbVerb::stop), m_stopRequested, [self] {
                                       if (self)
                                           self->stopRun();
                                   });
    }
    const auto ready = std::find_if(m_tools.begin(), m_tools.end(), hasWorkToDo);
    if (ready == m_tools.end())
        return OrbIntent::make(Section::tools, OrbVerb::scan,
                               QStringLiteral("Nothing to do here yet"), false, false,
                               QStringLiteral("Scan"));
    const ToolAction first = *ready;
    return OrbIntent::make(Section::tools, OrbVerb::run, QString::fromStdString(first.subtitle),
                           true, true, QString::fromStdString(first.title), [self, first] {
                               if (self)
                                   self->attemptRun(first);
                           });
}

void ToolsModel::attemptRun(const ToolAction& tool)
{
    if (m_running)
        return; // one run at a time; the cards are disabled meanwhile
    if (tool.nothingToDo) {
        // Not a failure, and nothing to confirm: the person is told there is nothing to do.
        m_pendingTool.reset();
        m_notice = tool.nothingToDo;
        emit changed();
        return;
    }
    if (tool.isDestructive) {
        m_pendingTool = tool;
        emit changed();
        return;
    }
    run(tool);
}

void ToolsModel::confirmPending()
{
    if (auto tool = std::exchange(m_pendingTool, std::nullopt)) {
        if (m_running) {
            emit changed();
            return;
        }
        run(*tool);
    }
}

void ToolsModel::cancelPending()
{
    m_pendingTool.reset();
    emit changed();
}

void ToolsModel::runToolByID(const std::string& id)
{
    if (!m_loaded) {
        m_queuedID = id;
        load();
        return;
    }
    if (const ToolAction* tool = find(id))
        attemptRun(*tool);
}

QCoro::Task<> ToolsModel::run(ToolAction tool)
{
    m_pendingTool.reset();
    m_running = tool.id;
    m_error.reset();
    m_notice.reset();
    m_lastResult.reset();           // an earlier run's result is no outcome of this one
    m_runStop = std::stop_source(); // this run's own: a Stop never reaches a later one
    m_stopRequested = false;
    emit changed();

    auto future = QtConcurrent::run(
        &workerPool(), [engine = m_env.sharedEngine(), tool, token = m_runStop.get_token()] {
            RunOutcome outcome;
            try {
                outcome.result = engine->run(tool, token);
            } catch (const CancellationError&) {
                outcome.cancelled = true;
            } catch (const PlainLanguageError& e) {
                outcome.error = e.description();
                outcome.ownReason = !outcome.error.empty();
            } catch (const std::exception& e) {
                outcome.error = e.what();
            }
            return outcome;
        });
    const auto outcome = co_await OwnedFuture(this, future);
    if (!outcome)
        co_return;
    if (!outcome->result) {
        // Stopping is not a failure. A tool that removes things may have removed some before
        // the stop reached it, though, so the person is told that nothing more went, and an
        // emptied Trash is measured again rather than shown as it was.
        if (!outcome->cancelled) {
            m_error = outcome->ownReason ? outcome->error
                                         : PlainError::describe(outcome->error,
                                                                "finish " + tool.title, deviceWord);
        } else if (tool.isDestructive) {
            m_notice = std::string(SectionFindingsModel::stoppedCleanText);
            if (tool.id == ToolAction::emptyTrashID) {
                CleanedItems what = CleanedItems::emptiedTrash();
                what.trashEmptied = false;
                m_env.cleanNotices().announce(what);
            }
        }
        m_running.reset();
        m_stopRequested = false;
        emit changed();
        emit runFinished();
        load(); // what is left to do may have changed
        co_return;
    }
    const CleanupResult result = *outcome->result;
    if (tool.id == ToolAction::emptyTrashID) {
        // Every Trash a result shows is gone, or, when some of it stayed, re-measured.
        CleanedItems what = CleanedItems::emptiedTrash();
        // A stopped run left the rest where it was: that Trash is not empty.
        what.trashEmptied = result.errors.empty() && !result.wasCancelled();
        m_env.cleanNotices().announce(what);
    }
    m_lastResult = result;
    m_error = ToolRunOutcome::failureMessage(result, deviceWord);
    emit changed();
    ActivityEvent event = ActivityRecording::event(
        ActivityType::tuneup, Section::tools, ToolRunOutcome::activitySummary(tool.title, result),
        result.reclaimedBytes, result.removedItemCount, m_env.engine().deviceName());
    // The run ends once the record has been attempted.
    auto recorded = ActivityRecording::record(m_env.activityStore(), std::move(event));
    if (!co_await OwnedFuture(this, recorded))
        co_return;
    if (ToolRunOutcome::celebrates(result))
        m_celebration = result;
    m_running.reset();
    m_stopRequested = false;
    emit changed();
    emit runFinished();
    load(); // an emptied Trash now has nothing to do
}

void ToolsModel::stopRun()
{
    if (!m_running || m_stopRequested)
        return;
    m_runStop.request_stop();
    m_stopRequested = true;
    emit changed();
}

JobReading ToolsModel::jobReading() const
{
    JobReading reading;
    reading.running = isRunning();
    if (m_running)
        if (const ToolAction* tool = find(*m_running))
            reading.title = tool->title;
    if (reading.running)
        return reading;
    using Ending = JobOutcome::Ending;
    if (m_error)
        reading.outcome = JobOutcome{Ending::failed, *m_error};
    else if (m_notice)
        reading.outcome = JobOutcome{Ending::stopped, *m_notice};
    else if (m_lastResult)
        reading.outcome = JobOutcome{m_lastResult->wasCancelled() ? Ending::stopped : Ending::done,
                                     ToolRunOutcome::bannerText(*m_lastResult)};
    else
        reading.outcome = JobOutcome{Ending::stopped, "Stopped."}; // a tool that removes nothing
    return reading;
}

void ToolsModel::dismissCelebration()
{
    m_celebration.reset();
    emit changed();
}

void ToolsModel::openInAdvanced(const std::string& toolId)
{
    m_pendingScroll = toolId;
    m_mode->setMode(PageMode::advanced);
    emit changed();
}

void ToolsModel::consumePendingScroll()
{
    if (!m_pendingScroll)
        return;
    m_pendingScroll.reset();
    emit changed();
}

std::optional<HelperState> ToolsModel::helperState() const
{
    auto* helper = m_env.privilegedHelper();
    if (!helper)
        return std::nullopt;
    HelperState state = helper->helperStateDescription();
    if (state.kind == HelperState::Kind::unsupported)
        return std::nullopt;
    return state;
}

void ToolsModel::installHelper()
{
    if (auto* helper = m_env.privilegedHelper())
        helper->installHelper();
}

void ToolsModel::removeHelper()
{
    if (auto* helper = m_env.privilegedHelper())
        helper->removeHelper();
}

void ToolsModel::refreshHelper()
{
    if (auto* helper = m_env.privilegedHelper())
        helper->refreshHelperState();
}

QCoro::Task<> ToolsModel::freeInactiveMemory()
{
    auto* helper = m_env.privilegedHelper();
    if (!helper || m_freeingMemory)
        co_return;
    const auto state = helperState();
    if (!state || state->kind != HelperState::Kind::ready)
        co_return;
    m_freeingMemory = true;
    m_memoryOutcome.reset();
    emit changed();
    // The call waits for the helper's answer: never on this thread.
    auto future = QtConcurrent::run(
        &workerPool(),
        // The engine is the helper's client: it stays alive while the call waits.
        [helper, engine = m_env.sharedEngine(),
         stop = m_stop.get_token()]() -> std::optional<std::string> {
            try {
                helper->purgeMemory(stop);
                return std::nullopt;
            } catch (const CancellationError&) {
                return std::string();
            } catch (const PlainLanguageError& e) {
                return e.description();
            } catch (const std::exception& e) {
                return PlainError::describe(e.what(), "free inactive memory", deviceWord);
            }
        });
    const auto failure = co_await OwnedFuture(this, future);
    if (!failure)
        co_return;
    m_freeingMemory = false;
    m_memoryOutcome = *failure ? **failure : std::string(memoryFreedSentence);
    emit changed();
}

void ToolsModel::openDiskSpeed()
{
    m_env.navigator().presentDiskSpeed();
}

bool ToolsModel::hasScheduler() const
{
    return dynamic_cast<MaintenanceScheduler*>(&m_env.engine()) != nullptr;
}

bool ToolsModel::hasProtectionWatch() const
{
    return dynamic_cast<ProtectionWatching*>(&m_env.engine()) != nullptr;
}

bool ToolsModel::hasMemoryWatch() const
{
    return m_env.memoryWatch() != nullptr;
}

bool ToolsModel::memoryAlertsOn() const
{
    return m_env.defaults().boolValue(MemoryWatching::enabledKey).value_or(true);
}

bool ToolsModel::rememberAdvanced() const
{
    return AdvancedViewMemory::isOn(m_env.defaults());
}

void ToolsModel::setAutoMaintenance(bool on)
{
    m_autoMaintenance = on;
    if (auto* scheduler = dynamic_cast<MaintenanceScheduler*>(&m_env.engine()))
        scheduler->setAutoMaintenanceEnabled(on);
    emit changed();
}

void ToolsModel::setProtectionWatch(bool on)
{
    m_protectionOn = on;
    if (auto* watching = dynamic_cast<ProtectionWatching*>(&m_env.engine()))
        watching->setProtectionWatchEnabled(on);
    emit changed();
    refreshProtection();
}

void ToolsModel::setMemoryAlerts(bool on)
{
    const bool was = memoryAlertsOn();
    m_env.defaults().setBool(MemoryWatching::enabledKey, on);
    if (was != on) {
        if (auto* watch = m_env.memoryWatch())
            watch->enabledChanged(on);
    }
    emit changed();
}

void ToolsModel::setRememberAdvanced(bool on)
{
    m_env.defaults().setBool(AdvancedViewMemory::storageKey, on);
    emit changed();
}

void ToolsModel::showIntro()
{
    m_env.center().post(AppNotificationName::varnelleShowIntro);
}

} // namespace varnelle
