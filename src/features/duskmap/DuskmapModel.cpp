/*
 * Holds the disk map's state: the root scan in m_scan and, on top of it, a stack of opened
 * folders. The card to show, the orb's caption and action and the window job's reading are worked
 * out from that state when asked for. A folder opens in two steps: drill() invalidates earlier
 * drills and sets the loading name, then openLevel() measures on a worker and pushes the level if
 * its generation is still the current one. Home, a breadcrumb level, a rescan and a stop use the
 * same invalidation, and changed() tells the page to read again.
 */
#include "features/duskmap/DuskmapModel.h"

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/scan/MeasuredSize.h"
#include "core/text/ByteCountFormatting.h"
#include "features/duskmap/DuskmapLayers.h"
#include "shell/AppEnvironment.h"
#include "shell/OwnedFuture.h"
#include "shell/SectionFindingsModel.h"
#include "shell/WorkOutcome.h"
#include "ui/page/SectionPageMode.h"
#include "ui/sheets/AccessRequestFlow.h"

#include <QCoroTask>
#include <QtConcurrent>

namespace varnelle {

namespace {

template <typename T> bool holds(const SectionFindingsModel::Phase& phase)
{
    return std::holds_alternative<T>(phase);
}

// The map ended because the person (or the page's going) stopped it: not a failure.
bool wasStopped(const SectionFindingsModel::Phase& phase)
{
    // A stop arrives as an Error phase like a failure does; the text is the one thing that tells
    // them apart here.
    const auto* error = std::get_if<SectionFindingsModel::Error>(&phase);
    return error && error->text == SectionFindingsModel::stoppedScanText;
}

} // namespace

DuskmapModel::DuskmapModel(AppEnvironment& env, QObject* parent)
    : QObject(parent), m_env(env), m_scan(new SectionFindingsModel(Section::duskmap, env, this)),
      m_mode(new SectionPageMode(Section::duskmap, env.services().defaults, this)),
      m_access(new AccessRequestFlow(this))
{
    connect(m_scan, &SectionFindingsModel::changed, this, &DuskmapModel::changed);
    // A stopped scan has ended: the next one may be stopped again.
    connect(m_scan, &SectionFindingsModel::scanFinished, this,
            [this] { m_scanStopRequested = false; });
    connect(m_mode, &SectionPageMode::modeChanged, this, &DuskmapModel::changed);
    connect(m_access, &AccessRequestFlow::changed, this, &DuskmapModel::changed);
}

DuskmapModel::~DuskmapModel()
{
    // Asks the drill's worker to stop without waiting for it. The worker captured its engine
    // handle, path and token by value, so it can finish after this model is gone.
    m_drillStop.request_stop();
}

bool DuskmapModel::supportsDrillDown() const
{
    return m_env.engine().supportsDuskmapDrillDown();
}

const std::vector<ScanCategory>* DuskmapModel::levelCategories() const
{
    // The pointer reaches into m_stack or into the scan's phase, so it must not be kept across a
    // change of either. Null means that no folder is open and the root has no results.
    if (!m_stack.empty())
        return &m_stack.back().categories;
    if (const auto* results = std::get_if<SectionFindingsModel::Results>(&m_scan->phase()))
        return &results->categories;
    return nullptr;
}

bool DuskmapModel::isMapping() const
{
    return m_loadingName || holds<SectionFindingsModel::Scanning>(m_scan->phase());
}

std::optional<std::string> DuskmapModel::levelName() const
{
    if (m_stack.empty())
        return std::nullopt;
    return m_stack.back().name;
}

std::int64_t DuskmapModel::measuredBytes() const
{
    const auto* categories = levelCategories();
    return categories ? DuskmapMeasure::bytes(*categories) : 0;
}

bool DuskmapModel::hasRescan() const
{
    return holds<SectionFindingsModel::Results>(m_scan->phase());
}

DuskmapModel::Content DuskmapModel::content() const
{
    using Kind = Content::Kind;
    const auto& phase = m_scan->phase();
    // The opening folder is tested first because the stack is left alone until its answer arrives:
    // with two folders open and a third loading, this shows progress, and a stop brings the second
    // folder back.
    if (m_loadingName)
        return {Kind::progress, "Mapping " + *m_loadingName + "\u2026", {}};
    if (m_drillError)
        return {Kind::drillError, "Couldn't open folder", *m_drillError};
    if (!m_stack.empty()) {
        if (!m_stack.back().categories.empty())
            return {Kind::layer, {}, {}};
        return {Kind::levelEmpty, "Nothing to map",
                m_stack.back().name + " has no accessible files."};
    }
    if (holds<SectionFindingsModel::Results>(phase))
        return {Kind::layer, {}, {}};
    if (holds<SectionFindingsModel::Scanning>(phase))
        return {Kind::progress, "Mapping disk usage\u2026", {}};
    if (const auto* error = std::get_if<SectionFindingsModel::Error>(&phase))
        return {Kind::scanError, wasStopped(phase) ? "Mapping stopped" : "Mapping failed",
                error->text};
    // Missing access matters only while the root has nothing to show; results or an error already
    // reached stay on the page.
    const bool idle = holds<SectionFindingsModel::Idle>(phase);
    const bool empty = holds<SectionFindingsModel::Empty>(phase);
    if ((idle || empty) && m_access->isMissing())
        return {Kind::accessNeeded, {}, {}};
    // Idle reads as progress because appear() starts the scan from this phase.
    if (idle)
        return {Kind::progress, "Mapping disk usage\u2026", {}};
    if (empty)
        return {Kind::rootEmpty, "Nothing to map", "No accessible files were found to chart."};
    return {Kind::unavailable, {}, {}};
}

OrbIntent DuskmapModel::orbIntent()
{
    // The loading name is tested before the phase, as a drill leaves the root's phase at Results;
    // the other way round the orb would offer a rescan instead of a stop.
    const auto& phase = m_scan->phase();
    const bool missing = m_access->isMissing();
    QString caption;
    bool enabled = true;
    std::function<void()> action;
    // The callbacks leave the model inside the returned intent, so they hold it weakly and do
    // nothing once it is gone.
    QPointer<DuskmapModel> self(this);
    auto rescanAction = [self] {
        if (self)
            self->rescan();
    };
    auto accessAction = [self] {
        if (self)
            self->requestAccess();
    };
    // While a folder or the home folder is being mapped, the orb stops that mapping alone.
    if (m_loadingName)
        return OrbIntent::stopping(Section::duskmap, QString::fromStdString(content().title),
                                   OrbIntent::defaultLabel(Section::duskmap, OrbVerb::stop), false,
                                   [self] {
                                       if (self)
                                           self->stopDrill();
                                   });
    if (holds<SectionFindingsModel::Scanning>(phase))
        return OrbIntent::stopping(Section::duskmap, QStringLiteral("Mapping disk usage\u2026"),
                                   OrbIntent::defaultLabel(Section::duskmap, OrbVerb::stop),
                                   m_scanStopRequested, [self] {
                                       if (self)
                                           self->stopScan();
                                   });
    if (holds<SectionFindingsModel::Results>(phase)) {
        const auto* level = levelCategories();
        // The phase is the root's but the bytes are those of the level in view. Inside a folder
        // the caption follows that folder, while a tap still leaves it and scans the root again.
        caption = QString::fromStdString(
            MeasuredSize::text(measuredBytes(), level && MeasuredSize::anyLowerBound(*level)) +
            " scanned");
        action = rescanAction;
    } else if (holds<SectionFindingsModel::Error>(phase)) {
        caption = wasStopped(phase) ? QStringLiteral("mapping stopped \u2014 tap to map again")
                                    : QStringLiteral("mapping failed \u2014 tap to retry");
        action = rescanAction;
    } else if (holds<SectionFindingsModel::Idle>(phase)) {
        if (missing) {
            caption = QStringLiteral("allow folder access");
            action = accessAction;
        } else {
            caption = QStringLiteral("Mapping disk usage\u2026");
            enabled = false;
        }
    } else if (holds<SectionFindingsModel::Empty>(phase)) {
        caption =
            missing ? QStringLiteral("allow folder access") : QStringLiteral("nothing to map");
        // The two lambdas have different types, so one is converted to std::function to give the
        // conditional a common type.
        action = missing ? std::function<void()>(accessAction) : rescanAction;
    } else {
        caption = QStringLiteral("Nothing to do here yet");
        enabled = false;
    }
    return OrbIntent::make(Section::duskmap, OrbVerb::scan, caption, enabled, false,
                           QStringLiteral("Analyze storage"), action);
}

void DuskmapModel::appear()
{
    m_access->refresh(m_env.accessProvider(), Section::duskmap);
    if (m_access->isMissing()) {
        emit changed();
        return;
    }
    // Showing the page again keeps its results, error or running scan, since only Idle starts one.
    if (holds<SectionFindingsModel::Idle>(m_scan->phase()))
        startScan();
}

JobReading DuskmapModel::jobReading() const
{
    JobReading reading;
    reading.running = isMapping();
    reading.title = m_loadingName ? "Opening " + *m_loadingName : std::string("Mapping the disk");
    if (reading.running)
        return reading;
    using Ending = JobOutcome::Ending;
    // A root error outranks a folder's. A folder stopped while opening leaves no error, so over
    // root results it ends as done.
    if (const auto* error = std::get_if<SectionFindingsModel::Error>(&m_scan->phase()))
        reading.outcome = JobOutcome{
            error->text == SectionFindingsModel::stoppedScanText ? Ending::stopped : Ending::failed,
            error->text};
    else if (m_drillError)
        reading.outcome = JobOutcome{Ending::failed, *m_drillError};
    else
        reading.outcome = JobOutcome{Ending::done, "The map is ready."};
    return reading;
}

void DuskmapModel::stopMapping()
{
    stopScan();
    stopDrill();
}

void DuskmapModel::stopScan()
{
    if (!holds<SectionFindingsModel::Scanning>(m_scan->phase()) || m_scanStopRequested)
        return;
    // Raised before the call: should the scan finish inside it, scanFinished clears the flag, and
    // raising it afterwards would leave it stuck.
    m_scanStopRequested = true;
    m_scan->stopScan();
    emit changed();
}

void DuskmapModel::stopDrill()
{
    if (!m_loadingName)
        return;
    // The level in view stays; the drill's worker ends on its own and its answer is dropped.
    invalidateDrills();
    emit changed();
}

void DuskmapModel::startScan()
{
    m_scanStopRequested = false;
    QPointer<SectionFindingsModel> scan(m_scan);
    // The pointer is a parameter, not a capture: parameters are kept in the coroutine's frame,
    // while captures would go with the temporary lambda at the end of the statement.
    [](QPointer<SectionFindingsModel> model) -> QCoro::Task<> {
        if (model)
            co_await model->scan();
    }(scan);
}

void DuskmapModel::invalidateDrills()
{
    // The stop merely shortens the worker's run; the generation is what drops its answer. If drill
    // 4 is overtaken by drill 5, its answer finds 4 != 5 and is discarded, even when it had
    // already finished. The dropped coroutine does not clear the loading name, so that is done
    // here.
    ++m_drillGeneration;
    m_drillStop.request_stop();
    // A requested stop can't be withdrawn, so the old source would start the next drill already
    // stopped.
    m_drillStop = std::stop_source(); // the next drill's own
    m_loadingName.reset();
}

void DuskmapModel::rescan()
{
    // The folders must go before the scan starts, because an open level hides the root's phase in
    // content().
    invalidateDrills();
    m_stack.clear();
    m_drillError.reset();
    emit changed();
    startScan();
}

void DuskmapModel::requestAccess()
{
    m_access->refresh(m_env.accessProvider(), Section::duskmap);
    if (!m_access->isMissing()) {
        rescan();
        return;
    }
    QPointer<DuskmapModel> self(this);
    m_access->present(
        [self] {
            if (self)
                self->rescan();
        },
        [] {});
}

void DuskmapModel::drill(const ScanItem& item)
{
    // Invalidating clears the loading name, so the new name is set after it; openLevel() then
    // picks up the new generation and stop token.
    invalidateDrills();
    m_loadingName = item.displayName;
    m_drillError.reset();
    emit changed();
    openLevel(item);
}

QCoro::Task<> DuskmapModel::openLevel(ScanItem item)
{
    // Read before the first suspension, so it is the generation drill() has just made. The item is
    // a copy because the caller's reference may be gone after the co_await.
    const std::uint64_t generation = m_drillGeneration;
    auto future = QtConcurrent::run(&workerPool(), [engine = m_env.sharedEngine(), path = item.path,
                                                    token = m_drillStop.get_token()] {
        return captureWork<std::vector<ScanCategory>>(
            [&] { return engine->scanDuskmap(path, token); });
    });
    const auto outcome = co_await OwnedFuture(this, future);
    // The page went, or Home, a breadcrumb level, a rescan or a newer drill came first.
    if (!outcome || generation != m_drillGeneration)
        co_return;
    // A cancelled answer adds neither a level nor an error, and the level before it comes back
    // into view.
    if (outcome->value)
        m_stack.push_back({item.displayName, item.path, *outcome->value});
    else if (!outcome->cancelled)
        m_drillError = outcome->error;
    m_loadingName.reset();
    emit changed();
}

void DuskmapModel::goHome()
{
    invalidateDrills();
    m_stack.clear();
    m_drillError.reset();
    emit changed();
}

void DuskmapModel::goToLevel(std::size_t index)
{
    if (index >= m_stack.size())
        return;
    invalidateDrills();
    // With three levels open, index 0 keeps one. The top index is allowed too: it keeps the stack
    // but still ends a running drill and clears its error.
    m_stack.resize(index + 1);
    m_drillError.reset();
    emit changed();
}

bool DuskmapModel::goUp()
{
    if (m_stack.empty())
        return false;
    // From three levels this goes to index 1. With one level, size() - 2 would wrap round to a
    // huge index that goToLevel() ignores, hence the separate way Home.
    if (m_stack.size() == 1)
        goHome();
    else
        goToLevel(m_stack.size() - 2);
    return true;
}

void DuskmapModel::dismissDrillError()
{
    m_drillError.reset();
    emit changed();
}

void DuskmapModel::setFilter(const std::string& key)
{
    if (key == m_filter)
        return;
    m_filter = key;
    emit changed();
}

void DuskmapModel::setSort(const std::string& key)
{
    if (key == m_sort)
        return;
    m_sort = key;
    emit changed();
}

void DuskmapModel::openInAdvanced(const std::string& itemId)
{
    // A filter left on could hide the item's row. The target is set before the mode, because
    // modeChanged is passed on as changed() and the page looks for the target then.
    m_filter = "all";
    m_pendingScroll = itemId;
    m_mode->setMode(PageMode::advanced);
    emit changed();
}

void DuskmapModel::consumePendingScroll()
{
    // The emit below makes the page sync again, and a target still pending would make it scroll
    // again; clearing it first ends that round.
    if (!m_pendingScroll)
        return;
    m_pendingScroll.reset();
    emit changed();
}

} // namespace varnelle
