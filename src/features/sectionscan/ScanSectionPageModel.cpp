/*
 * Joins a section's findings, folder access, running applications and page mode into one state for
 * its page, and passes the page's requests on to them. Their signals mostly leave here again as
 * changed(), while content(), orbIntent() and jobReading() store nothing and work out their answer
 * from the scan's present state at each call. appeared() and disappeared() bound the time in which
 * live scan events are applied and application launches are watched. Quitting an app takes two
 * steps, requestQuit and then confirmQuit, with the app held in between. Work that ends later, on
 * a worker or after a question, checks that the model still exists before touching it.
 */
#include "features/sectionscan/ScanSectionPageModel.h"

#include "core/access/PhotosAccessGate.h"
#include "core/access/SystemConfirmation.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/AppLaunchWatching.h"
#include "core/capabilities/AppQuitting.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/ProcessManager.h"
#include "core/scan/CoverageNotice.h"
#include "core/scan/RunningAppProbe.h"
#include "core/text/QtStrings.h"
#include "monitor/RunningAppsModel.h"
#include "shell/AppEnvironment.h"
#include "shell/OwnedFuture.h"
#include "shell/ScanRunModel.h"
#include "ui/page/SectionPageMode.h"
#include "ui/sheets/AccessRequestFlow.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>

namespace varnelle {

namespace {

// One removable item anywhere is enough; no categories, or only empty ones, give false. orbIntent
// uses this to decide between offering a clean and saying there is nothing to remove.
bool hasRemovable(const std::vector<ScanCategory>& categories)
{
    return std::any_of(categories.begin(), categories.end(), [](const ScanCategory& c) {
        return std::any_of(c.items.begin(), c.items.end(),
                           [](const ScanItem& i) { return i.isRemovable; });
    });
}

} // namespace

ScanSectionPageModel::ScanSectionPageModel(Section section, AppEnvironment& env, QString cleanVerb,
                                           QObject* parent)
    : QObject(parent), m_env(env), m_cleanVerb(std::move(cleanVerb)),
      m_scan(new SectionFindingsModel(section, env, this)), m_access(new AccessRequestFlow(this)),
      m_runningApps(new RunningAppsModel(TimerSource::system(), this)),
      m_pageMode(new SectionPageMode(section, env.services().defaults, this)), m_feed(section)
{
    connect(m_scan, &SectionFindingsModel::changed, this, &ScanSectionPageModel::onScanChanged);
    connect(m_scan, &SectionFindingsModel::cleanFinished, this,
            &ScanSectionPageModel::onCleanFinished);
    connect(m_access, &AccessRequestFlow::changed, this, &ScanSectionPageModel::changed);
    // Only the applications section gets a launch watcher, which is why appeared() and
    // disappeared() test m_launches first. It is connected here but not started until the page
    // appears.
    if (section == Section::applications) {
        // Quits from this page ask politely first, through the application's own quitter.
        if (env.services().quitter)
            m_runningApps->setQuitter(env.services().quitter);
        m_launches = env.makeLaunchWatcher(this);
        connect(m_launches, &AppLaunchWatching::launchedOrQuit, this,
                &ScanSectionPageModel::applicationsLaunchedOrQuit);
    }
    connect(m_pageMode, &SectionPageMode::modeChanged, this, &ScanSectionPageModel::changed);
    // The four signals have the same signature, so their pointers fit in one list and a single
    // loop can connect them.
    for (auto signal : {&RunningAppsModel::runningChanged, &RunningAppsModel::quittingChanged,
                        &RunningAppsModel::noteChanged, &RunningAppsModel::recoveryChanged})
        connect(m_runningApps, signal, this, &ScanSectionPageModel::changed);
    connect(&env.scanRun(), &ScanRunModel::phaseChanged, this, &ScanSectionPageModel::changed);
    // The page's own scans report live here, and only they: a whole-device run's events go to
    // that run. Called on scanning threads: each event is copied onto the main thread and
    // applied there while the page is shown.
    QPointer<ScanSectionPageModel> self(this);
    m_scan->setScanEvents([self](const ScanEvent& event) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, event] {
                if (self && self->m_wantsSink)
                    self->apply(event);
            },
            Qt::QueuedConnection);
    });
}

ScanSectionPageModel::~ScanSectionPageModel() = default;

void ScanSectionPageModel::setQuitter(std::shared_ptr<const AppQuitting> quitter)
{
    m_runningApps->setQuitter(std::move(quitter));
}

// The refresh does not hold up the signal, because the processes are read on a worker. The page is
// told of the new findings now and hears of the running apps later, through runningChanged.
void ScanSectionPageModel::onScanChanged()
{
    refreshRunningApps();
    emit changed();
}

void ScanSectionPageModel::onCleanFinished()
{
    // A new clean's sentence shows even when it reads like the one dismissed before.
    m_dismissedError.reset();
    const auto& outcome = cleanFlow().outcome();
    // The pointer is null both when there is no outcome and when the outcome carries no result, so
    // one test covers both cases below.
    const CleanupResult* r = outcome && outcome->result ? &*outcome->result : nullptr;
    // Here a clean moves most things to the Trash: what moved is celebrated too, but told
    // apart from what was freed (the celebration shows both). Once per clean.
    if (r && r->processedBytes() > 0 && r->errors.empty() && !r->wasCancelled()) {
        m_celebration = *r;
        emit celebrationChanged();
    }
    // The celebration goes with a click; the page keeps saying where the items went.
    m_outcome.reset();
    // This looks at the number of items where the celebration looks at bytes: a clean that removed
    // three empty files is not celebrated but still gets its sentence. An error or a cancelled run
    // gives neither.
    if (r && r->removedItemCount > 0 && r->errors.empty() && !r->wasCancelled())
        m_outcome = outcomeText(*r);
    emit changed();
}

// The sink is opened before a scan can start, so that the scan's first events are applied. Access
// is read afresh before it decides whether to scan.
void ScanSectionPageModel::appeared()
{
    m_wantsSink = true;
    refreshRunningApps();
    if (m_launches)
        m_launches->start();
    refreshAccess();
    // Cloud cleanup does not scan on its own; it waits for startCloudCleanupScan. Elsewhere a
    // missing access holds the scan back until it has been asked for.
    if (section() == Section::cloudCleanup || m_access->isMissing())
        return;
    // Only an idle section starts a scan, so coming back to a page with results, an error or a
    // scan under way leaves it as it is.
    if (std::holds_alternative<SectionFindingsModel::Idle>(m_scan->phase()))
        startScan();
}

// Stops the live events and the launch watcher only; a scan that is under way is not stopped here.
void ScanSectionPageModel::disappeared()
{
    m_wantsSink = false;
    if (m_launches)
        m_launches->stop();
}

void ScanSectionPageModel::applicationsLaunchedOrQuit()
{
    refreshRunningApps();
}

// An unchanged text sends no signal, so a listener that writes the same text back cannot start a
// loop. The search has a signal of its own and does not go through changed().
void ScanSectionPageModel::setAppSearch(const QString& text)
{
    if (text == m_appSearch)
        return;
    m_appSearch = text;
    emit appSearchChanged();
}

void ScanSectionPageModel::apply(const ScanEvent& event)
{
    if (m_feed.apply(event))
        emit feedChanged();
}

// Null in every phase but Results. The pointer leads into the scan model's phase, so use it at
// once and do not keep it across a new scan or a co_await.
const std::vector<ScanCategory>* ScanSectionPageModel::results() const
{
    if (const auto* r = std::get_if<SectionFindingsModel::Results>(&m_scan->phase()))
        return &r->categories;
    return nullptr;
}

// Missing access matters only in the Idle and Empty phases. Results or an error already there stay
// on the page even when access is missing.
ScanSectionPageModel::Content ScanSectionPageModel::content() const
{
    const auto& phase = m_scan->phase();
    if (std::holds_alternative<SectionFindingsModel::Scanning>(phase))
        return Content::scanning;
    if (std::holds_alternative<SectionFindingsModel::Results>(phase))
        return m_pageMode->mode() == PageMode::advanced ? Content::advanced : Content::simple;
    if (std::holds_alternative<SectionFindingsModel::Error>(phase))
        return Content::error;
    if (std::holds_alternative<SectionFindingsModel::Idle>(phase)) {
        // An idle cloud section shows a start page because appeared() does not scan it; the other
        // sections show a waiting page, as their scan starts on its own.
        if (section() == Section::cloudCleanup)
            return m_access->isMissing() ? Content::accessNeeded : Content::cloudStart;
        return m_access->isMissing() ? Content::accessNeeded : Content::waiting;
    }
    if (std::holds_alternative<SectionFindingsModel::Empty>(phase))
        return m_access->isMissing() ? Content::accessNeeded : Content::empty;
    return Content::unavailable;
}

void ScanSectionPageModel::refreshAccess()
{
    m_access->refresh(m_env.accessProvider(), section());
}

void ScanSectionPageModel::refreshRunningApps()
{
    if (section() != Section::applications || !results())
        return;
    // The request is kept as a flag, not a count: three requests during one reading lead to one
    // further reading, which sees whatever all three were about.
    if (m_readingRunning) {
        m_readRunningAgain = true;
        return;
    }
    readRunningApps();
}

// The coroutine runs at once up to its first co_await, so m_readingRunning is set before
// refreshRunningApps returns and a second call cannot start a parallel reading.
QCoro::Task<> ScanSectionPageModel::readRunningApps()
{
    // Which applications run is read from every process of the machine: on a worker, so the
    // window stays live however many there are. One reading at a time; one asked for
    // meanwhile follows it.
    m_readingRunning = true;
    do {
        // Cleared before the reading starts, not after it, so that a request arriving while the
        // worker reads is not lost.
        m_readRunningAgain = false;
        // The worker keeps the engine that answers for as long as it reads.
        std::shared_ptr<const RunningAppProbe> probe(m_env.sharedEngine(), m_env.runningAppProbe());
        // The listed apps are gathered here, before the worker starts, so the worker holds its own
        // list and does not touch the scan's phase. The probe pointer shares ownership of the
        // engine while pointing at the probe.
        auto reading = QtConcurrent::run(&workerPool(),
                                         [items = listedApps(m_scan->phase(), section()), probe] {
                                             return RunningAppsModel::runningOf(items, probe.get());
                                         });
        auto running = co_await OwnedFuture(this, reading);
        // From here on no member may be touched, so m_readingRunning is not put back either.
        if (!running)
            co_return; // the page went
        m_runningApps->setRunning(std::move(*running));
    } while (m_readRunningAgain && results());
    // Reached also when the results went away during the reading. If the flag stayed set, each
    // later refresh would only note its wish and no reading would start again.
    m_readingRunning = false;
}

void ScanSectionPageModel::startScan()
{
    // A new scan speaks for the page again.
    m_outcome.reset();
    m_scan->scan();
}

void ScanSectionPageModel::rescan()
{
    startScan();
}

void ScanSectionPageModel::stopScan()
{
    m_scan->stopScan();
}

// Access is read again first: if it was granted in the meantime, the scan starts without asking.
// Otherwise the access flow is shown, and the scan is left to its first callback.
void ScanSectionPageModel::requestSectionAccess()
{
    refreshAccess();
    if (!m_access->isMissing()) {
        startScan();
        return;
    }
    QPointer<ScanSectionPageModel> self(this);
    m_access->present(
        [self] {
            if (self)
                self->startScan();
        },
        {});
}

void ScanSectionPageModel::startCloudCleanupScan()
{
    // The last reading of access is enough for this choice, since requestSectionAccess reads it
    // again before it asks for anything.
    if (m_access->isMissing())
        requestSectionAccess();
    else
        startScan();
}

void ScanSectionPageModel::resolvePhotosAccess()
{
    auto* gate = m_env.photosAccessGate();
    // The system is asked only while no answer exists. Once the status is anything else, granted
    // or refused, this does nothing.
    if (!gate || gate->photosAccessStatus() != PhotosAccessStatus::notDetermined)
        return;
    // The request blocks until the person answers, so it runs off the main thread.
    QPointer<ScanSectionPageModel> self(this);
    auto engine = m_env.sharedEngine();
    // What the coroutine needs is passed as parameters, not captured. Captures live in the lambda
    // object, a temporary that is gone after this statement, while parameters are kept in the
    // coroutine's own frame across the co_await.
    [](QPointer<ScanSectionPageModel> self, std::shared_ptr<MaintenanceEngine> engine,
       PhotosAccessGate* gate) -> QCoro::Task<> {
        auto asking =
            QtConcurrent::run(&workerPool(), [engine, gate] { gate->requestPhotosAccess(); });
        // The answer itself is not looked at: once the request has ended and the model is still
        // there, a new scan finds out what can be read now.
        if (co_await OwnedFuture(self.data(), asking))
            self->startScan();
    }(self, engine, gate);
}

// The Photos permission may have changed while another application was in front. Only finished
// results are compared with the present status, so coming back during a scan does not start a
// second one.
void ScanSectionPageModel::applicationBecameActive()
{
    const auto* categories = results();
    auto* gate = m_env.photosAccessGate();
    if (categories && gate && CoverageNotice::shouldRescan(*categories, gate->photosAccessStatus()))
        startScan();
}

void ScanSectionPageModel::dismissError()
{
    // The scan model owns the sentence; a new scan or clean replaces it. Dismissing only
    // hides it, so the page keeps a copy of what it hid.
    m_dismissedError = m_scan->actionError();
    emit changed();
}

void ScanSectionPageModel::dismissOutcome()
{
    m_outcome.reset();
    emit changed();
}

std::string ScanSectionPageModel::outcomeText(const CleanupResult& result)
{
    std::string text = result.summary();
    // A result that does not say whether items were moved counts as not moved, and the sentence
    // about the Trash is left out.
    if (result.movedToTrash.value_or(false))
        text += " You can put anything back from the Trash; the space is freed when you empty "
                "it.";
    return text;
}

// An error is hidden by its text: the sentence that was dismissed stays hidden while it reads the
// same, and a different one shows at once. onCleanFinished forgets the dismissed text, so the same
// sentence can show again after another clean.
std::optional<std::string> ScanSectionPageModel::shownError() const
{
    const auto& error = m_scan->actionError();
    if (!error || error == m_dismissedError)
        return std::nullopt;
    return error;
}

// The orb and uninstall() both come through here, so an uninstall from a row takes the same review
// as a larger selection.
void ScanSectionPageModel::attemptClean()
{
    cleanFlow().review(m_scan->selectedItems());
}

void ScanSectionPageModel::dismissCelebration()
{
    m_celebration.reset();
    emit celebrationChanged();
}

void ScanSectionPageModel::uninstall(const ScanItem& app)
{
    if (!app.isRemovable || m_scan->isCleaning())
        return;
    // The selection is emptied first for two reasons: other picks must not go along with this app,
    // and toggle would take the app out again if it were already selected.
    m_scan->selectNone();
    m_scan->toggle(app);
    attemptClean();
}

bool ScanSectionPageModel::canQuitHere() const
{
    const auto* manager = m_env.processManager();
    return manager && manager->supportsTerminate();
}

// An empty answer is not a permission in itself: it is also what comes back without a process
// manager. requestQuit and quit therefore test for the manager separately.
std::optional<QString> ScanSectionPageModel::quitRefusal() const
{
    const auto* manager = m_env.processManager();
    if (!manager)
        return std::nullopt;
    if (auto refusal = manager->terminateRefusal())
        return QString::fromStdString(*refusal);
    return std::nullopt;
}

void ScanSectionPageModel::requestQuit(const ScanItem& app)
{
    if (!m_env.processManager() || m_runningApps->quitting().contains(app.id) || quitRefusal())
        return;
    // The app is copied, so a rescan while the question is open does not matter. A second request
    // before the answer replaces the first.
    m_pendingQuit = app;
    emit quitConfirmationRequested();
}

void ScanSectionPageModel::confirmQuit()
{
    // The pending app is taken out before it is quit, so a confirmation that comes twice quits
    // once, and one with nothing pending does nothing.
    if (auto app = std::exchange(m_pendingQuit, std::nullopt))
        quit(*app);
}

void ScanSectionPageModel::cancelQuit()
{
    m_pendingQuit.reset();
}

void ScanSectionPageModel::quit(const ScanItem& app)
{
    auto* manager = m_env.processManager();
    // The same conditions as in requestQuit are tested again because time has passed since the
    // question: the app may already be quitting, or quitting may now be refused.
    if (!manager || m_runningApps->quitting().contains(app.id) || quitRefusal())
        return;
    m_runningApps->quit(app, m_env.runningAppProbe(), *manager, RunningAppsModel::Strength::polite);
}

void ScanSectionPageModel::setFilter(const std::string& filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    // What is picked stays picked while the filters change: the page says how many picks the
    // filter hides, they are still cleaned, and "All" shows them again.
    emit changed();
}

void ScanSectionPageModel::setSort(const std::string& sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    emit changed();
}

std::vector<ScanCategory> ScanSectionPageModel::visibleCategories() const
{
    const auto* categories = results();
    // The stored sort is fitted to the present categories on each call and m_sort itself is not
    // changed. Without results the list is empty, so callers need no null test.
    return categories
               ? SectionResults::filteredCategories(
                     *categories, m_filter, SectionResults::effectiveSort(*categories, m_sort))
               : std::vector<ScanCategory>{};
}

void ScanSectionPageModel::selectAllVisible()
{
    // Only what passes the current filter is handed over, not the whole of the results.
    m_scan->selectAll(SectionResults::allItems(visibleCategories()));
}

bool ScanSectionPageModel::shortcutsLive() const
{
    return !m_scan->isCleaning() && cleanFlow().phase() != CleanFlow::Phase::review &&
           !m_runningApps->recovery() && !m_access->isPresented();
}

void ScanSectionPageModel::openChapter(const std::optional<std::string>& categoryId)
{
    // The filter is widened before the scroll is asked for, since the chapter might otherwise be
    // filtered out. The target is stored before scrollRequested goes out, so a listener can
    // already read it.
    setFilter("all");
    m_pageMode->setMode(PageMode::advanced);
    m_pendingScroll = categoryId;
    emit scrollRequested();
    emit changed();
}

// Works out the orb's verb, caption, label and action from the scan's phase; the first branch that
// fits wins. Within results a running clean comes first, then a selection to remove, then areas
// that could not be scanned, and last nothing to remove.
OrbIntent ScanSectionPageModel::orbIntent() const
{
    const Section s = section();
    const QString title = qs(varnelle::title(s));
    const QString scanLabel = s == Section::protection     ? QStringLiteral("Check protection")
                              : s == Section::cloudCleanup ? QStringLiteral("Inspect local caches")
                                                           : QStringLiteral("Scan");
    const OrbVerb cleanVerb = s == Section::protection     ? OrbVerb::fix
                              : s == Section::applications ? OrbVerb::free
                                                           : OrbVerb::clean;
    const QString cleanLabel = s == Section::protection ? QStringLiteral("Resolve selected issues")
                               : s == Section::applications
                                   ? QStringLiteral("Uninstall selected apps")
                                   : QStringLiteral("Review selected items");
    // The method is const, but the actions it hands out call methods that change the model, hence
    // the cast. An action may be kept longer than the model, so it goes through a weak pointer.
    QPointer<ScanSectionPageModel> self(const_cast<ScanSectionPageModel*>(this));
    auto act = [self](void (ScanSectionPageModel::*method)()) {
        return [self, method] {
            if (self)
                (self.data()->*method)();
        };
    };
    auto intent = [&](OrbVerb verb, QString caption, bool enabled, QString label,
                      std::function<void()> action) {
        // An empty action is replaced by one that does nothing, so the branches that pass {} still
        // hand over something that can be called.
        return OrbIntent::make(
            s, verb, std::move(caption), enabled, true, std::move(label),
            action ? std::move(action) : [] {});
    };
    const QString done = QStringLiteral("Done");
    const auto& phase = m_scan->phase();
    // With nothing to remove, "Done" is true only once a clean here has done something; before
    // that the orb offers to look again.
    auto nothingToRemove = [&] {
        if (m_scan->lastResult())
            return intent(OrbVerb::done, QStringLiteral("nothing to remove"), true, done, {});
        return intent(OrbVerb::scan, QStringLiteral("nothing to remove"), true, scanLabel,
                      act(&ScanSectionPageModel::rescan));
    };

    if (std::holds_alternative<SectionFindingsModel::Scanning>(phase)) {
        // The orb tells a reader the scan's start and end; a clean's end is told by its
        // celebration.
        OrbIntent scanning =
            intent(OrbVerb::stop, QStringLiteral("Stop scanning ") + title, true,
                   QStringLiteral("Stop scan"), act(&ScanSectionPageModel::stopScan));
        scanning.work = OrbWork::scan;
        return scanning;
    }
    if (const auto* categories = results()) {
        // While a clean runs the orb is its flow's: it counts what the run takes, and its Stop
        // ends that run alone.
        if (CleanFlow& flow = cleanFlow(); flow.isRunning()) {
            // A stop already asked for is told first, then the system's open confirmation, which
            // holds the run up, and only then the amount being cleaned.
            QString caption = flow.isStopping() ? QStringLiteral("stopping\u2026")
                              : m_env.systemConfirmation().isActive()
                                  ? QStringLiteral("Answer Apple's Photos confirmation to continue")
                                  : bytes(flow.runningBytes()) + QStringLiteral(" being cleaned");
            QPointer<CleanFlow> running(&flow);
            return intent(OrbVerb::stop, caption, flow.canStop(), QStringLiteral("Stop cleanup"),
                          [running] {
                              if (running)
                                  running->stop();
                          });
        }
        if (hasRemovable(*categories)) {
            if (m_scan->selectedBytes() > 0 && !m_scan->selectedItems().empty())
                return intent(cleanVerb,
                              bytes(m_scan->selectedBytes()) + QStringLiteral(" selected"), true,
                              cleanLabel, act(&ScanSectionPageModel::attemptClean));
            // There is something to remove but nothing is picked, so the orb offers a new scan
            // instead of an empty review.
            return intent(OrbVerb::scan, QStringLiteral("nothing selected"), true, scanLabel,
                          act(&ScanSectionPageModel::rescan));
        }
        if (auto* gate = m_env.photosAccessGate(); gate && !notScanned(*categories).empty()) {
            const auto notice = CoverageNotice::photosOrb(gate->photosAccessStatus());
            return intent(OrbVerb::fix, QString::fromUtf8(notice.caption), true,
                          QString::fromUtf8(notice.label),
                          act(&ScanSectionPageModel::resolvePhotosAccess));
        }
        return nothingToRemove();
    }
    if (std::holds_alternative<SectionFindingsModel::Error>(phase))
        return intent(OrbVerb::scan, QStringLiteral("scan failed \u2014 tap to try again"), true,
                      scanLabel, act(&ScanSectionPageModel::rescan));
    if (std::holds_alternative<SectionFindingsModel::Idle>(phase)) {
        if (s == Section::cloudCleanup)
            return intent(OrbVerb::scan, QStringLiteral("check my cloud caches"), true,
                          QStringLiteral("Inspect local caches"),
                          act(&ScanSectionPageModel::startCloudCleanupScan));
        if (m_access->isMissing())
            return intent(OrbVerb::scan, QStringLiteral("allow folder access"), true, scanLabel,
                          act(&ScanSectionPageModel::requestSectionAccess));
        // Disabled and without an action: appeared() starts this scan itself, so there is nothing
        // to press.
        return intent(OrbVerb::scan,
                      QStringLiteral("Preparing ") + title + QStringLiteral("\u2026"), false,
                      scanLabel, {});
    }
    if (std::holds_alternative<SectionFindingsModel::Empty>(phase)) {
        if (m_access->isMissing())
            return intent(OrbVerb::scan, QStringLiteral("allow folder access"), true, scanLabel,
                          act(&ScanSectionPageModel::requestSectionAccess));
        return nothingToRemove();
    }
    return intent(OrbVerb::scan, QStringLiteral("Nothing to do here yet"), false, scanLabel, {});
}

// Reports the clean, not the scan. While one runs no outcome is given, even if an earlier clean
// left one, and before the first clean the reading has only its title.
JobReading ScanSectionPageModel::jobReading() const
{
    JobReading reading;
    reading.running = m_scan->isCleaning();
    reading.title = std::string(title(section()));
    if (reading.running)
        return reading;
    const auto& ended = m_scan->cleanFlow().outcome();
    if (!ended)
        return reading;
    using Ending = JobOutcome::Ending;
    // An error outweighs all else. No error and no result means the clean was stopped before it
    // had anything to report, so a fixed sentence stands in. A result from a run that was stopped
    // or cancelled counts as stopped but keeps its own summary of what was done.
    if (!ended->error.empty())
        reading.outcome = JobOutcome{Ending::failed, ended->error};
    else if (!ended->result)
        reading.outcome =
            JobOutcome{Ending::stopped, std::string(SectionFindingsModel::stoppedCleanText)};
    else
        reading.outcome = JobOutcome{
            ended->stopped || ended->result->wasCancelled() ? Ending::stopped : Ending::done,
            ended->result->summary()};
    return reading;
}

void ScanSectionPageModel::stopClean()
{
    m_scan->stopClean();
}

} // namespace varnelle
