#pragma once

#include "core/base/Navigator.h"
#include "monitor/ThermalState.h"
#include "shell/AppServices.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnelle {

class AppLaunchWatching;
class AppProcessGrouping;
class AuthModel;
class CleanNotices;
class DeviceHealthSnapshotCache;
class DiskVolumeProviding;
class FocusIndicator;
class FreeSpaceHistoryStore;
class FreeSpaceRecording;
class HalvornActions;
class HealthSnapshotStore;
class MaintenanceScheduler;
class NetworkMonitor;
class NetworkRateHistory;
class PhotosAccessGate;
class PrivilegedHelping;
class ProcessManager;
class ProcessPriorityManager;
class RunningAppProbe;
class SystemAccessProvider;
class SystemConfirmation;
class SystemVitalsProvider;
class ScanRunModel;
class VolumeChangeSource;
class WindowJobs;

// The question shown before a scan that may touch the photo library: continue to the
// system's own Photos request, or skip it for this window's life.
struct PhotosPreflightRequest {
    QUuid id;
    std::function<void()> onGrant;
    std::function<void()> onSkip;
};

// The central state of one main window: how every screen reaches the engine, the stores and
// the models the window's screens share. Made once per window by the window shell from the
// process's services; two windows share the services and nothing else. Main thread only.
class AppEnvironment : public QObject {
    Q_OBJECT
public:
    // The services must hold the settings store (std::invalid_argument otherwise).
    explicit AppEnvironment(AppServices services, QObject* parent = nullptr);
    ~AppEnvironment() override;

    const AppServices& services() const { return m_services; }
    MaintenanceEngine& engine() const { return *m_services.engine; }
    const std::shared_ptr<MaintenanceEngine>& sharedEngine() const { return m_services.engine; }
    const std::shared_ptr<ActivityStore>& activityStore() const { return m_services.activityStore; }
    AuthService* authService() const { return m_services.authService.get(); }
    AiReportStore* aiReportStore() const { return m_services.aiReportStore.get(); }
    UserDefaults& defaults() const { return *m_services.defaults; }
    ThemeController* themeController() const { return m_services.theme; }
    AccessibilityPreferences* accessibilityPreferences() const { return m_services.accessibility; }
    FocusIndicator* focusIndicator() const;
    AppNotificationCenter& center() const;
    // Shared with every window made from the same services.
    CleanNotices& cleanNotices() const { return *m_services.cleanNotices; }
    SystemConfirmation& systemConfirmation() const { return *m_services.systemConfirmation; }
    // Runs work once the first frame is on the screen (see AppServices::afterFirstFrame).
    void afterFirstFrame(std::function<void()> work) const;

    Navigator& navigator() { return m_navigator; }
    NetworkRateHistory& networkHistory() { return *m_networkHistory; }
    ScanRunModel& scanRun() { return *m_scanRun; }
    // The jobs of the window working in this environment now: what its pages started. Without
    // a window (a test's environment) a list of the environment's own.
    WindowJobs& jobs();
    void setJobs(WindowJobs* jobs);
    // What the health overview last published for the insight pages; its changes are
    // relayed as changed().
    DeviceHealthSnapshotCache& healthSnapshotCache() { return *m_healthSnapshotCache; }
    // The recorded health scores and free-space readings, in the settings under their
    // standard keys.
    HealthSnapshotStore& healthHistory() const { return *m_healthHistory; }
    FreeSpaceHistoryStore& freeSpaceHistory() const { return *m_freeSpaceHistory; }
    // Records the home folder's volume into freeSpaceHistory() when told (the window's content
    // came on screen) and when a whole run finishes its scan or its clean.
    FreeSpaceRecording& freeSpaceRecording() { return *m_freeSpaceRecording; }
    // The window's one account model; every account control and the sign-in sheet share it.
    AuthModel& auth() const { return *m_auth; }

    // The engine's optional capabilities, asked anew on every read; null when it lacks one.
    // The access provider only when the engine needs folder grants at all.
    SystemAccessProvider* accessProvider() const;
    NetworkMonitor* networkMonitor() const;
    SystemVitalsProvider* vitalsProvider() const;
    ProcessManager* processManager() const;
    RunningAppProbe* runningAppProbe() const;
    AppProcessGrouping* processGrouping() const;
    DiskVolumeProviding* diskVolumeProvider() const;
    ProcessPriorityManager* processPriority() const;
    HalvornActions* halvornActions() const;
    MaintenanceScheduler* scheduler() const;
    PhotosAccessGate* photosAccessGate() const;

    PrivilegedHelping* privilegedHelper() const;

    // The system's work a screen starts and owns, made here so that no screen builds a Linux
    // class itself. A watcher of programs starting and quitting, owned by `parent`.
    AppLaunchWatching* makeLaunchWatcher(QObject* parent) const;
    // A source told of every mount, unmount and rename of a volume.
    std::unique_ptr<VolumeChangeSource> watchVolumeChanges() const;
    // Reads the machine's thermal state; blocks on the system's files: call it on a worker.
    std::function<ThermalState()> thermalReader() const;

    // Never kept alive by the environment.
    MemoryWatching* memoryWatch() const { return m_services.memoryWatch; }
    void setMemoryWatch(MemoryWatching* watch) { m_services.memoryWatch = watch; }

    // Returns once no Photos question is needed, or once it was answered, declined or left
    // unanswered for the time-out. Overlapping callers share one question. Never fails.
    QCoro::Task<> ensurePhotosPreflight();
    const std::optional<PhotosPreflightRequest>& photosPreflightRequest() const
    {
        return m_photosRequest;
    }
    // The window has taken the question off screen; the waiters stay until it is resolved.
    void withdrawPhotosPreflightRequest();
    bool hasSkippedPhotosPreflight() const { return m_skippedPhotosPreflight; }
    static constexpr std::chrono::milliseconds photosPreflightTimeout{45'000};
    void setPhotosPreflightTimeout(std::chrono::milliseconds timeout)
    {
        m_preflightTimeout = timeout;
    }

signals:
    // Something observers of the whole environment draw from changed.
    void changed();
    void photosPreflightRequestChanged();

private:
    class PreflightResolution;

    void clearPhotosRequest(const QUuid& id);
    PreflightResolution* photosPreflightToAwait();
    static QCoro::Task<> askForPhotos(QPointer<AppEnvironment> env,
                                      QPointer<PreflightResolution> resolution);

    AppServices m_services;
    Navigator m_navigator;
    NetworkRateHistory* m_networkHistory;
    ScanRunModel* m_scanRun;
    DeviceHealthSnapshotCache* m_healthSnapshotCache;
    HealthSnapshotStore* m_healthHistory = nullptr;
    FreeSpaceHistoryStore* m_freeSpaceHistory = nullptr;
    FreeSpaceRecording* m_freeSpaceRecording = nullptr;
    AuthModel* m_auth;
    QPointer<WindowJobs> m_jobs;
    std::optional<PhotosPreflightRequest> m_photosRequest;
    QPointer<PreflightResolution> m_pendingPreflight;
    bool m_skippedPhotosPreflight = false;
    std::chrono::milliseconds m_preflightTimeout = photosPreflightTimeout;
};

} // namespace varnelle
