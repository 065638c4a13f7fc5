#pragma once

#include "shell/AppServices.h"
#include "shell/ScreenFactories.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

class AppEnvironment;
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

    // A new main window, shown. It works in an environment that no open window uses, kept
    // from a window closed earlier when there is one, so a finished scan and its results
    // outlive the window that showed them; else in a new one.
    MainWindow* openWindow();
    // Raises the first main window still open; false when there is none.
    bool raiseWindow();
    // Reopen: raise a window, or open one when every window is closed.
    void activate();
    std::vector<MainWindow*> windows() const;
    // What runs in every window, and what a closed window's work is still stopping, with the
    // outcomes not yet seen: the tray's lines.
    std::vector<std::string> jobLines() const;

private:
    void runWindowHooks();

    AppServices m_services;
    ScreenFactories m_screens;
    WindowHooks m_hooks;
    std::vector<QPointer<MainWindow>> m_windows;
    // The environments made so far (children of this object), with the window using each.
    std::vector<std::pair<AppEnvironment*, QPointer<MainWindow>>> m_environments;
};

} // namespace varnelle
