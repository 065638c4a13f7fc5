/*
 * Puts together what a window works with: it takes a set of services, builds the models and
 * histories on top of them, and tells which optional abilities the engine has. Those lookups are
 * casts of the one engine object, so null means the ability is absent. The last part handles the
 * question about photo access: ensurePhotosPreflight() publishes a request and waits on a
 * PreflightResolution, which ends through a finished grant, a skip, a time-out or the
 * environment's own destruction.
 */
#include "shell/AppEnvironment.h"

#include "core/access/PhotosAccessGate.h"
#include "core/access/SystemAccessProvider.h"
#include "core/access/SystemConfirmation.h"
#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/DiskVolumeProviding.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/MaintenanceScheduler.h"
#include "core/capabilities/NetworkMonitor.h"
#include "core/capabilities/PrivilegedHelping.h"
#include "core/capabilities/ProcessManager.h"
#include "core/capabilities/ProcessPriorityManager.h"
#include "core/capabilities/SystemVitalsProvider.h"
#include "core/disk/VolumeChangeSource.h"
#include "core/health/HalvornActions.h"
#include "core/insights/DeviceHealthSnapshotCache.h"
#include "core/insights/FreeSpaceHistoryStore.h"
#include "core/insights/HealthSnapshotStore.h"
#include "core/scan/RunningAppProbe.h"
#include "core/settings/UserDefaults.h"
#include "monitor/AppLaunchWatcher.h"
#include "monitor/NetworkRateHistory.h"
#include "monitor/ThermalReading.h"
#include "platform/MountTableWatcher.h"
#include "platform/XdgPaths.h"
#include "shell/AuthModel.h"
#include "shell/CleanNotices.h"
#include "shell/FreeSpaceRecording.h"
#include "shell/ScanRunModel.h"
#include "shell/WindowJobs.h"
#include "ui/theme/FocusIndicator.h"

#include <QCoroFuture> // the preflight's awaits touch the environment only through a guard
#include <QDir>
#include <QFutureInterface>
#include <QTimer>
#include <QtConcurrent>

#include <stdexcept>

namespace varnelle {

namespace {

// Runs before the models are built. A missing settings store is refused, while the two parts below
// get a fresh instance, which is why the constructor can dereference systemConfirmation without a
// test.
AppServices checked(AppServices services)
{
    if (!services.defaults)
        throw std::invalid_argument("A window needs the process's settings store.");
    if (!services.cleanNotices)
        services.cleanNotices = std::make_shared<CleanNotices>();
    if (!services.systemConfirmation)
        services.systemConfirmation = std::make_shared<SystemConfirmation>();
    return services;
}

} // namespace

// Members are initialised in the order of their declaration, so m_services has to be declared
// ahead of the models that read it here.
AppEnvironment::AppEnvironment(AppServices services, QObject* parent)
    : QObject(parent), m_services(checked(std::move(services))),
      m_networkHistory(new NetworkRateHistory(this)),
      m_scanRun(new ScanRunModel(m_services.engine, m_services.activityStore,
                                 *m_services.systemConfirmation, {}, this)),
      m_healthSnapshotCache(new DeviceHealthSnapshotCache(this)),
      m_auth(new AuthModel(m_services.authService, this))
{
    m_healthHistory = new HealthSnapshotStore(
        m_services.defaults, std::string(HealthSnapshotStore::standardKey),
        HealthSnapshotStore::standardMaxCount, HealthSnapshotStore::standardMinInterval, {}, this);
    m_freeSpaceHistory = new FreeSpaceHistoryStore(
        m_services.defaults, std::string(FreeSpaceHistoryStore::standardKey),
        FreeSpaceHistoryStore::standardMaxCount, FreeSpaceHistoryStore::standardMinInterval, {},
        this);
    // Qt's idea of the home folder is used when neither $HOME nor the password database gives an
    // absolute path.
    const auto home = platform::XdgPaths::homeFolder().value_or(
        std::filesystem::path(QDir::homePath().toStdString()));
    // Takes references to the history and the scan model, so both must exist by now.
    m_freeSpaceRecording = new FreeSpaceRecording(*m_freeSpaceHistory, *m_scanRun, home, this);
    connect(m_healthSnapshotCache, &DeviceHealthSnapshotCache::snapshotChanged, this,
            &AppEnvironment::changed);
    connect(m_healthSnapshotCache, &DeviceHealthSnapshotCache::recommendationsChanged, this,
            &AppEnvironment::changed);
    // A sign-in restored in the background after the window came up.
    center().observe(AppNotificationName::varnelleAccountDidRestore, m_auth,
                     [auth = m_auth](const AppNotification&) { auth->refreshCurrentUser(); });
}

// The jobs kept here (a closed window's, still stopping, or the environment's own) go first,
// while the services their work reaches are still here.
AppEnvironment::~AppEnvironment()
{
    // Left to QObject's destructor, these children would be deleted after m_services is gone.
    // findChildren returns a separate list, so deleting while walking it is fine.
    for (WindowJobs* jobs : findChildren<WindowJobs*>(QString(), Qt::FindDirectChildrenOnly))
        delete jobs;
}

// Made at first use unless setJobs() has supplied one; either way the notices are handed over
// before the caller gets it.
WindowJobs& AppEnvironment::jobs()
{
    if (!m_jobs) {
        m_jobs = new WindowJobs(this);
        m_jobs->setNotices(m_services.notices);
    }
    return *m_jobs;
}

// The previous jobs object is not deleted here; if it is a child of the environment, the
// destructor sees to it. After a null, the next jobs() call makes a new one.
void AppEnvironment::setJobs(WindowJobs* jobs)
{
    m_jobs = jobs;
    if (jobs)
        jobs->setNotices(m_services.notices);
}

FocusIndicator* AppEnvironment::focusIndicator() const
{
    return m_services.focusIndicator;
}

AppNotificationCenter& AppEnvironment::center() const
{
    return m_services.center ? *m_services.center : AppNotificationCenter::defaultCenter();
}

// Without a hook the work runs at once, before this call returns, so callers must be ready for
// both timings.
void AppEnvironment::afterFirstFrame(std::function<void()> work) const
{
    if (m_services.afterFirstFrame)
        m_services.afterFirstFrame(std::move(work));
    else
        work();
}

namespace {
// Casts sideways to an interface that the engine's class may implement besides MaintenanceEngine,
// which takes a dynamic_cast. Gives null for a null engine or one without the ability. The pointer
// owns nothing and is valid only while the engine lives.
template <typename Capability> Capability* as(const std::shared_ptr<MaintenanceEngine>& engine)
{
    return dynamic_cast<Capability*>(engine.get());
}
} // namespace

SystemAccessProvider* AppEnvironment::accessProvider() const
{
    // An engine that needs no access grants counts as having no provider, so callers have a single
    // null test for both cases.
    auto* provider = as<SystemAccessProvider>(m_services.engine);
    return provider && provider->requiresAccessGrants() ? provider : nullptr;
}

NetworkMonitor* AppEnvironment::networkMonitor() const
{
    return as<NetworkMonitor>(m_services.engine);
}

SystemVitalsProvider* AppEnvironment::vitalsProvider() const
{
    return as<SystemVitalsProvider>(m_services.engine);
}

ProcessManager* AppEnvironment::processManager() const
{
    return as<ProcessManager>(m_services.engine);
}

RunningAppProbe* AppEnvironment::runningAppProbe() const
{
    return as<RunningAppProbe>(m_services.engine);
}

AppProcessGrouping* AppEnvironment::processGrouping() const
{
    return as<AppProcessGrouping>(m_services.engine);
}

DiskVolumeProviding* AppEnvironment::diskVolumeProvider() const
{
    return as<DiskVolumeProviding>(m_services.engine);
}

ProcessPriorityManager* AppEnvironment::processPriority() const
{
    return as<ProcessPriorityManager>(m_services.engine);
}

PrivilegedHelping* AppEnvironment::privilegedHelper() const
{
    return as<PrivilegedHelping>(m_services.engine);
}

AppLaunchWatching* AppEnvironment::makeLaunchWatcher(QObject* parent) const
{
    return new AppLaunchWatcher(AppLaunchWatcher::personsPrograms(), TimerSource::system(), parent);
}

std::unique_ptr<VolumeChangeSource> AppEnvironment::watchVolumeChanges() const
{
    return std::make_unique<platform::MountTableWatcher>();
}

std::function<ThermalState()> AppEnvironment::thermalReader() const
{
    return &readThermalState;
}

HalvornActions* AppEnvironment::halvornActions() const
{
    return as<HalvornActions>(m_services.engine);
}

MaintenanceScheduler* AppEnvironment::scheduler() const
{
    return as<MaintenanceScheduler>(m_services.engine);
}

PhotosAccessGate* AppEnvironment::photosAccessGate() const
{
    return as<PhotosAccessGate>(m_services.engine);
}

// Ends one pending Photos question exactly once, whoever finishes first: the answer, the
// skip or the time-out.
class AppEnvironment::PreflightResolution : public QObject {
    Q_OBJECT
public:
    // Reported as started at once, so that a future taken before the question ends counts as
    // running.
    explicit PreflightResolution(QObject* parent) : QObject(parent) { m_done.reportStarted(); }
    // Waiters are released when the window goes, without telling the half-gone environment.
    ~PreflightResolution() override
    {
        if (!m_resolved)
            m_done.reportFinished();
    }
    bool isResolved() const { return m_resolved; }
    // Ends when the question is resolved.
    QFuture<void> future() { return m_done.future(); }
    // Whether this call was the one that released the waiters.
    bool resolve()
    {
        if (m_resolved)
            return false;
        // Set before the waiters are released and the signal is sent, so a nested call from a slot
        // gets false instead of finishing the future twice.
        m_resolved = true;
        m_done.reportFinished();
        emit resolved();
        return true;
    }

signals:
    void resolved();

private:
    QFutureInterface<void> m_done;
    bool m_resolved = false;
};

// Takes guarded pointers by value because either object can be deleted while the coroutine is
// suspended. If the environment or the gate is missing, nothing is asked, but a resolution that
// still exists is resolved all the same.
QCoro::Task<> AppEnvironment::askForPhotos(QPointer<AppEnvironment> env,
                                           QPointer<PreflightResolution> resolution)
{
    if (env) {
        if (PhotosAccessGate* gate = env->photosAccessGate()) {
            // The engine stays alive for the worker even if the window closes.
            auto asked = QtConcurrent::run(&workerPool(), [gate, engine = env->sharedEngine()] {
                gate->requestPhotosAccess();
            });
            co_await asked;
        }
    }
    // Tested after the wait, not before: a time-out may have resolved and deleted it meanwhile. If
    // it is resolved but still there, resolve() does nothing.
    if (resolution)
        resolution->resolve();
}

// Completes without waiting when no question is due. After the await no member is touched, since
// the wait may have ended through the environment's destruction.
QCoro::Task<> AppEnvironment::ensurePhotosPreflight()
{
    PreflightResolution* resolution = photosPreflightToAwait();
    if (!resolution || resolution->isResolved())
        co_return;
    // The future shares its state with the resolution and stays usable after that object is
    // deleted.
    auto released = resolution->future();
    co_await released;
}

// Gives the question to wait for, opening one if needed, or null when none is due: the engine has
// no gate, access is already decided, or the question was skipped earlier in this environment. The
// pointer belongs to the environment, and the object is deleted soon after it resolves.
AppEnvironment::PreflightResolution* AppEnvironment::photosPreflightToAwait()
{
    PhotosAccessGate* gate = photosAccessGate();
    if (!gate || gate->photosAccessStatus() != PhotosAccessStatus::notDetermined ||
        m_skippedPhotosPreflight)
        return nullptr;
    // Callers that arrive while a question is open share it, so one answer releases them together.
    if (m_pendingPreflight)
        return m_pendingPreflight;

    // The resolution lives with the environment; the waiters hold guarded pointers only.
    auto* fresh = new PreflightResolution(this);
    m_pendingPreflight = fresh;
    QPointer<AppEnvironment> self(this);
    // Ties the published request to this question, so that ending it cannot clear a different
    // request.
    const QUuid id = QUuid::createUuid();
    PhotosPreflightRequest request;
    request.id = id;
    // QCoro starts a task at once, and dropping the returned one does not cancel it. Waiters are
    // released when the engine's request has returned, not when this is called.
    request.onGrant = [self, fresh = QPointer<PreflightResolution>(fresh)] {
        askForPhotos(self, fresh);
    };
    request.onSkip = [self, fresh = QPointer<PreflightResolution>(fresh)] {
        // Set before resolve(), so that code run by the release finds the question settled and
        // does not open it again.
        if (self)
            self->m_skippedPhotosPreflight = true;
        if (fresh)
            fresh->resolve();
    };
    m_photosRequest = std::move(request);
    emit photosPreflightRequestChanged();
    // With fresh as its context, the timer goes when the resolution does. A true result means that
    // nothing else came first; a late time-out must not turn an answer into a skip.
    QTimer::singleShot(m_preflightTimeout, fresh, [this, fresh] {
        // An unanswered question counts as a skip.
        if (fresh->resolve())
            m_skippedPhotosPreflight = true;
    });
    connect(fresh, &PreflightResolution::resolved, this, [this, id, fresh] {
        clearPhotosRequest(id);
        if (m_pendingPreflight == fresh)
            m_pendingPreflight = nullptr;
        // Deletion is put off because resolve() is still running on this object when its signal
        // arrives here.
        fresh->deleteLater();
    });
    return fresh;
}

// Drops the published request without resolving the question: waiters stay until a grant, a skip
// or the time-out ends it.
void AppEnvironment::withdrawPhotosPreflightRequest()
{
    if (m_photosRequest)
        clearPhotosRequest(m_photosRequest->id);
}

void AppEnvironment::clearPhotosRequest(const QUuid& id)
{
    if (!m_photosRequest || m_photosRequest->id != id)
        return;
    // id may refer into m_photosRequest itself, as it does when withdrawing, so it must not be
    // read after the reset. Resetting before the signal lets slots see that no request is left.
    m_photosRequest.reset();
    emit photosPreflightRequestChanged();
}

} // namespace varnelle

#include "AppEnvironment.moc"
