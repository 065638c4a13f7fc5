#pragma once

#include "shell/AppServices.h"
#include "shell/ScreenFactories.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace varnelle {

class MainWindow;

// The application: the services made once per process, the screen table and the main
// windows. Each time a window's content comes on screen the window hooks run, in order: the
// background recorder is set, the hourly schedule is started when automatic maintenance is on
// and the protection watch when it is switched on. What a second start does to a running
// schedule is the starter's own rule. Main thread only.
class VarnelleApp : public QObject {
    Q_OBJECT
public:
    struct WindowHooks {
        std::function<void()> setBackgroundRecorder;
        std::function<bool()> isAutoMaintenanceEnabled;
        std::function<void()> startBackgroundScheduler;
        std::function<bool()> isProtectionWatchEnabled;
        std::function<void()> startProtectionWatch;
    };

    VarnelleApp(AppServices services, ScreenFactories screens, WindowHooks hooks,
                QObject* parent = nullptr);
    ~VarnelleApp() override;

    const AppServices& services() const { return m_services; }
    const ScreenFactories& screens() const { return m_screens; }

    // A new main window, shown.
    MainWindow* openWindow();
    // Raises the first main window still open; false when there is none.
    bool raiseWindow();
    // Reopen: raise a window, or open one when every window is closed.
    void activate();
    std::vector<MainWindow*> windows() const;

private:
    void runWindowHooks();

    AppServices m_services;
    ScreenFactories m_screens;
    WindowHooks m_hooks;
    std::vector<QPointer<MainWindow>> m_windows;
};

} // namespace varnelle
