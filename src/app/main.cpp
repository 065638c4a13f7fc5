// The composition root: everything made once per process is made here and handed to each
// window's AppEnvironment; nothing is reached through a global.

#include "app/CommandLine.h"
#include "assistant/DeviceAIService.h"
#include "cloud/CloudServices.h"
#include "cloud/FirebaseAuthService.h"
#include "core/access/SystemConfirmation.h"
#include "core/activity/ActivityStore.h"
#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/base/Navigator.h"
#include "core/base/WorkerPool.h"
#include "core/disk/DiskSpeedScratch.h"
#include "core/settings/AppConfig.h"
#include "core/settings/UserDefaults.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "engine/diskspeed/DiskSpeedTester.h"
#include "engine/services/LinuxNotificationDelegate.h"
#include "features/FeatureScreens.h"
#include "monitor/AutoMaintenance.h"
#include "monitor/LinuxAppGrouping.h"
#include "monitor/LinuxAppQuitter.h"
#include "monitor/LinuxLiveCounters.h"
#include "monitor/LinuxLiveCountersReading.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/LinuxVitalsSampler.h"
#include "monitor/MemoryWatchService.h"
#include "monitor/X11WindowCloser.h"
#include "platform/DesktopNotifications.h"
#include "platform/DesktopSettings.h"
#include "platform/OpenFileLimit.h"
#include "shell/ActivityRecording.h"
#include "shell/CleanNotices.h"
#include "shell/MainWindow.h"
#include "shell/MenuBarExtra.h"
#include "shell/QtFolderChooser.h"
#include "shell/SingleInstance.h"
#include "shell/UpdateChecker.h"
#include "shell/VarnelleApp.h"
#include "ui/accessibility/AccessibleElement.h"
#include "ui/accessibility/ReaderEventPacer.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/surfaces/AppIcon.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/ScrollBarStyle.h"
#include "ui/theme/ThemeController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace varnelle;

namespace {

// Work the first frame does not show waits until the first window has painted it: the window
// comes up sooner, and this work then runs beside an idle interface instead of competing with
// it for the processor. A window that is never painted (started hidden, minimised) lets it run
// after `latest`.
class AfterFirstFrame : public QObject {
public:
    explicit AfterFirstFrame(std::chrono::milliseconds latest)
    {
        QTimer::singleShot(latest, this, [this] { run(); });
    }

    // Held until the first frame, or run at once once it has been.
    void add(std::function<void()> work)
    {
        if (m_ran)
            work();
        else
            m_work.push_back(std::move(work));
    }
    void watch(QWidget* window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Queued: the painted frame is flushed to the screen before the work starts.
        if (event->type() == QEvent::Paint && !m_ran && !m_queued) {
            m_queued = true;
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void run()
    {
        if (m_ran)
            return;
        m_ran = true;
        auto work = std::move(m_work);
        m_work.clear();
        for (auto& w : work)
            w();
    }

    std::vector<std::function<void()>> m_work;
    bool m_queued = false;
    bool m_ran = false;
};

void describeApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Varnelle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNELLE_VERSION));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brinmoor.com"));
}

} // namespace

int main(int argc, char** argv)
{
    // Destroyed last of main's objects: work on the pool that their going told to stop is
    // waited for here, before the program's static tables it may still read (a scan's rules)
    // are destroyed at exit.
    struct WorkerPoolDrain {
        ~WorkerPoolDrain() { workerPool().waitForDone(); }
    } drainWorkerPool;

    // The samplers keep a handle open per process they watch; the default soft limit of 1024
    // is too low on a busy desktop.
    platform::raiseOpenFileLimit();

    describeApplication();
    // --version, --help and an unknown option are answered before the interface starts: they
    // need no display and work over ssh or in a script.
    if (const auto answer = CommandLine::answer(argc, argv)) {
        std::fputs(answer->standardOutput.c_str(), stdout);
        std::fputs(answer->standardError.c_str(), stderr);
        return answer->exitStatus;
    }

    // Read on a worker while the application connects to the display: the first text laid out
    // would otherwise read it on the interface thread.
    AppFont::readConfigurationAhead();
    QApplication app(argc, argv);
    // One frame tick for every moving value of every window, owned by the application.
    AnimationDriver::install(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brinmoor.varnelle"));
    ScrollBarStyle::installForApplication();
    installReturnActivation();
    // A scan moves figures many times a second: a reader hears them at a pace it keeps up with.
    ReaderEventPacer readerPacing;

    // A second start only brings the first one's window forward.
    SingleInstance instance;
    if (!instance.claim())
        return instance.activateRunning() ? 0 : 1;

    // The one settings store of the process; everything below is handed it.
    const auto defaults = UserDefaults::standard();
    const auto scratchJournal = std::make_shared<DiskSpeedScratch::Journal>(
        defaults, std::string(DiskSpeedScratch::journalKey));

    // The engine's switch and the schedule the window hooks start hold the one schedule here.
    const auto scheduleSlot = std::make_shared<MaintenanceScheduleSlot>();
    LinuxMaintenanceEngine::Options engineOptions;
    engineOptions.defaults = defaults;
    engineOptions.scheduleSlot = scheduleSlot;
    auto folderChooser = std::make_shared<QtFolderChooser>();
    engineOptions.folderChooser = folderChooser;
    auto engine = std::make_shared<LinuxMaintenanceEngine>(std::move(engineOptions));

    // One process sampler, so the pages and the quitter share its kept process handles.
    auto sampler = std::make_shared<LinuxProcessSampler>();
    auto controller = std::make_shared<LinuxProcessController>(sampler);
    std::shared_ptr<WindowCloser> closer;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        closer = X11WindowCloser::connectOnFirstUse();
    auto quitter = std::make_shared<LinuxAppQuitter>(sampler, controller,
                                                     QDBusConnection::sessionBus(), closer);
    auto grouping = std::make_shared<LinuxAppGrouping>(
        sampler, std::make_shared<LinuxProcessIdentityResolver>(), controller, quitter);

    auto notifications = std::make_shared<platform::DesktopNotifications>();

    MemoryWatchService::Dependencies watchDeps;
    watchDeps.provider = std::make_shared<LinuxWatchVitalsProvider>();
    watchDeps.grouping = grouping;
    watchDeps.counters =
        std::make_shared<LinuxLiveCountersReading>(std::make_shared<LinuxLiveCounters>());
    watchDeps.defaults = defaults;
    watchDeps.notifications = notifications;
    MemoryWatchService memoryWatch(std::move(watchDeps));

    ThemeController theme(defaults);
    DesktopSettings desktop;
    theme.followDesktop(&desktop);
    // Declared before the windows, which read them: they outlive every window.
    AccessibilityPreferences accessibility;
    accessibility.follow(&desktop);
    FocusIndicator focusIndicator; // every window shows where the keyboard is
    // Without this the window would never hear the desktop's colour scheme, Reduce Motion or
    // contrast: the settings are read (and then followed) only once asked to start.
    desktop.start();

    // The engine's background work reports here once a window has set the recorder.
    BackgroundRecorder recorder;
    AutoMaintenance autoMaintenance(
        engine, defaults, [&recorder] { return recorder; }, TimerSource::system(), *scheduleSlot);

    // Declared before the window's services, which hand it work: it outlives every window.
    AfterFirstFrame afterFirstFrame(std::chrono::seconds(2));
    // For the start-up benchmark: the process ends once the first frame is on the screen, and
    // what would follow that frame is not started.
    const bool exitAfterFirstFrame = qEnvironmentVariableIsSet("VARNELLE_EXIT_AFTER_FIRST_FRAME");
    AppServices services;
    services.afterFirstFrame = [&afterFirstFrame, exitAfterFirstFrame](std::function<void()> work) {
        if (!exitAfterFirstFrame)
            afterFirstFrame.add(std::move(work));
    };
    services.engine = engine;
    services.defaults = defaults;
    services.scratchJournal = scratchJournal;
    services.makeDiskSpeedTester = [scratchJournal] {
        return std::make_unique<DiskSpeedTester>(scratchJournal);
    };
    services.assistant = std::make_shared<DeviceAIService>(DeviceAIService::optionsFor(defaults));
    services.quitter = quitter;
    services.folderChooser = folderChooser;
    services.memoryWatch = &memoryWatch;
    services.theme = &theme;
    services.accessibility = &accessibility;
    services.focusIndicator = &focusIndicator;
    services.cleanNotices = std::make_shared<CleanNotices>();
    services.systemConfirmation = std::make_shared<SystemConfirmation>();
    services.notices = notifications;

    // The optional account. The browser opens from the GUI thread; the sign-in waits on a worker,
    // which never blocks that thread's queue (a closing window joins the worker from it).
    const CloudServices cloud = makeCloudServices(
        CloudConfig::fromBuild(),
        DesktopGoogleAuth::openOnThreadOf(
            qApp, [](const QUrl& url) { return QDesktopServices::openUrl(url); }),
        [] {
            QMetaObject::invokeMethod(qApp, [] {
                if (QWidget* window = QApplication::activeWindow()
                                          ? QApplication::activeWindow()
                                          : (QApplication::topLevelWidgets().isEmpty()
                                                 ? nullptr
                                                 : QApplication::topLevelWidgets().front())) {
                    window->raise();
                    window->activateWindow();
                    QApplication::alert(window);
                }
            });
        },
        QApplication::applicationDisplayName());
    services.authService = cloud.auth;
    services.activityStore = cloud.activity;
    services.aiReportStore = cloud.reports;
    // A sign-in kept from an earlier launch comes back in the background, once the window is up
    // (it asks the secret store over the bus, which the first frame does not wait for).
    std::jthread restoreAccount;
    const auto startRestoringAccount = [&restoreAccount, auth = cloud.auth] {
        restoreAccount = std::jthread([auth](std::stop_token stop) {
            if (auth->restore(stop))
                AppNotificationCenter::defaultCenter().post(
                    AppNotificationName::varnelleAccountDidRestore);
        });
    };

    // The sandboxed edition is updated by its store and checks nothing; a build given no feed
    // (the package's) leaves updates to the package manager and looks nothing up.
    UpdateChecker::Options updateOptions;
    updateOptions.sandboxed = AppConfig::edition() == AppConfig::Edition::classic;
    UpdateChecker updates(defaults, updateOptions);
    if (!updateOptions.sandboxed && UpdateChecker::isConfigured(updateOptions.feedURL))
        services.checkForUpdate = [&updates](auto done) {
            updates.newerRelease(false, [done](std::optional<UpdateChecker::Release> release) {
                if (!release)
                    return done(std::nullopt);
                done(AppServices::UpdateNotice{release->version, release->summary,
                                               release->downloadURL});
            });
        };

    ScreenFactories screens;
    registerFeatureScreens(screens);

    // A disk speed test's scratch file goes when the application quits or is told to end; one
    // left by a crash or power loss is found through the journal and deleted at start-up.
    DiskSpeedScratch::installTerminationHook(*scratchJournal);
    // After the first frame, which it has nothing to do with.
    const auto scavengeScratch = [scratchJournal] {
        workerPool().start([scratchJournal] { DiskSpeedScratch::scavenge(*scratchJournal); },
                           QThread::LowPriority);
    };

    VarnelleApp::WindowHooks hooks;
    hooks.setBackgroundRecorder = [&recorder, &services] {
        const auto store = services.activityStore;
        recorder = [store](ActivityEvent event) -> QCoro::Task<> {
            // Recorded on a worker; with nobody signed in, or no store yet, it is dropped.
            ActivityRecording::record(store, std::move(event));
            co_return;
        };
    };
    hooks.isAutoMaintenanceEnabled = [&autoMaintenance] {
        return autoMaintenance.isAutoMaintenanceEnabled();
    };
    hooks.startBackgroundScheduler = [&autoMaintenance] {
        autoMaintenance.startBackgroundScheduler();
    };
    hooks.isProtectionWatchEnabled = [engine] { return engine->isProtectionWatchEnabled(); };
    hooks.startProtectionWatch = [engine] { engine->startProtectionWatch(); };

    VarnelleApp varnelle(services, std::move(screens), std::move(hooks));

    LinuxNotificationDelegate::Hooks delegateHooks;
    delegateHooks.raiseMainWindow = [&varnelle] { return varnelle.raiseWindow(); };
    delegateHooks.openMainWindow = [&varnelle] { varnelle.openWindow(); };
    LinuxNotificationDelegate notificationDelegate(*notifications, delegateHooks);

    QObject::connect(&instance, &SingleInstance::activated, &varnelle,
                     [&varnelle] { varnelle.activate(); });
    QObject::connect(&instance, &SingleInstance::openSection, &varnelle,
                     [&varnelle](Section section) {
                         if (varnelle.windows().empty()) {
                             SectionHandOff::setPending(section);
                             varnelle.openWindow();
                             return;
                         }
                         AppNotificationCenter::defaultCenter().post(
                             AppNotificationName::varnelleOpenSection,
                             AppNotificationName::openSectionUserInfo(section));
                     });

    MenuBarModel menuBar(engine, notifications);
    // The tray's icon is no part of the window's first frame, and asking whether there is a
    // tray waits on the session bus and the X server: it is put there once the frame is up.
    std::optional<MenuBarExtra> extra;
    const auto showTrayIcon = [&extra, &menuBar, &memoryWatch, &varnelle] {
        extra.emplace(&menuBar, &memoryWatch, [&varnelle] { varnelle.activate(); });
        extra->setJobLines([&varnelle] { return varnelle.jobLines(); });
        // With the tray's icon the application stays when its last window closes, as its
        // menu can open a window again; without a tray, closing the last window quits.
        QApplication::setQuitOnLastWindowClosed(!MenuBarExtra::isAvailable());
    };

    if (exitAfterFirstFrame) {
        // The frame has been handed to the display server; what follows it (tearing the window
        // and the services down) is no part of starting, so the process ends here, as the
        // benchmark's bare window does after its own first frame.
        afterFirstFrame.add([] {
            std::fflush(nullptr);
            std::_Exit(0);
        });
    } else {
        // Every window carries the icon itself (on X11 as _NET_WM_ICON), not only through the
        // desktop file, which a window manager may not read. Drawn at seven sizes and sent to
        // the X server, it is no part of the first frame.
        afterFirstFrame.add([] { QApplication::setWindowIcon(AppIcon::windowIcon()); });
        // The watch's first tick reads every process; nothing on the first frame needs it.
        afterFirstFrame.add([&memoryWatch] { memoryWatch.start(); });
        afterFirstFrame.add(showTrayIcon);
        afterFirstFrame.add(startRestoringAccount);
        afterFirstFrame.add(scavengeScratch);
    }
    MainWindow* first = varnelle.openWindow();
    afterFirstFrame.watch(first);
    return QApplication::exec();
}
