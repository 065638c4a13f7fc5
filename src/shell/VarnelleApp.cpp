/*
 * Opens the main windows and pairs each with an AppEnvironment, which outlasts its window and is
 * handed to a later one. The window pointers turn null once a window is destroyed, so the code
 * checks for null or goes through windows(). activate() raises the first open window or opens a
 * new one, and a window's contentShown signal leads to the start-up hooks.
 */
#include "shell/VarnelleApp.h"

#include "shell/AppEnvironment.h"
#include "shell/MainWindow.h"
#include "shell/RootView.h"
#include "shell/WindowJobs.h"
#include "ui/sheets/SheetDialog.h"

#include <algorithm>
#include <iterator>

namespace varnelle {

VarnelleApp::VarnelleApp(AppServices services, ScreenFactories screens, WindowHooks hooks,
                         QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_screens(std::move(screens)),
      m_hooks(std::move(hooks))
{
}

VarnelleApp::~VarnelleApp()
{
    // Done in the destructor's body so that the windows go while the services and screens members
    // still exist.
    for (auto& window : m_windows)
        delete window.data();
}

MainWindow* VarnelleApp::openWindow()
{
    auto free = std::find_if(m_environments.begin(), m_environments.end(),
                             [](const auto& entry) { return entry.second.isNull(); });
    if (free == m_environments.end()) {
        m_environments.emplace_back(new AppEnvironment(m_services, this), nullptr);
        // Looked up again, since adding an element invalidates the old end iterator.
        free = std::prev(m_environments.end());
    }
    auto* window = new MainWindow(*free->first, m_screens);
    free->second = window;
    // Connected before show(), so a signal sent while showing is not missed.
    connect(window, &MainWindow::contentShown, this, &VarnelleApp::runWindowHooks);
    m_windows.emplace_back(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

std::vector<MainWindow*> VarnelleApp::windows() const
{
    std::vector<MainWindow*> open;
    for (const auto& window : m_windows)
        if (window)
            open.push_back(window);
    return open;
}

std::vector<std::string> VarnelleApp::jobLines() const
{
    std::vector<std::string> lines;
    const auto add = [&lines](const WindowJobs& jobs) {
        for (std::string& line : jobs.lines())
            lines.push_back(std::move(line));
    };
    for (MainWindow* window : windows())
        if (const WindowJobs* jobs = window->root().jobs(); jobs && !jobs->isClosing())
            add(*jobs);
    // A closed window's list stays with its environment until its last job has stopped.
    for (const auto& [env, window] : m_environments)
        for (const WindowJobs* jobs :
             env->findChildren<WindowJobs*>(QString(), Qt::FindDirectChildrenOnly))
            add(*jobs);
    return lines;
}

bool VarnelleApp::raiseWindow()
{
    for (MainWindow* window : windows()) {
        window->bringForward();
        // Without a window manager nothing keeps a sheet above its raised window.
        SheetDialog::raiseOpenSheets(window);
        return true;
    }
    return false;
}

void VarnelleApp::activate()
{
    if (!raiseWindow())
        openWindow();
}

void VarnelleApp::runWindowHooks()
{
    // Runs again at each window's signal, so the hooks must bear repeated calls. The recorder is
    // set before the scheduler or the watch can start.
    if (m_hooks.setBackgroundRecorder)
        m_hooks.setBackgroundRecorder();
    // Calling an empty std::function throws, so each hook is tested before use, and the starter
    // runs only when its setting is on.
    if (m_hooks.isAutoMaintenanceEnabled && m_hooks.isAutoMaintenanceEnabled() &&
        m_hooks.startBackgroundScheduler)
        m_hooks.startBackgroundScheduler();
    if (m_hooks.isProtectionWatchEnabled && m_hooks.isProtectionWatchEnabled() &&
        m_hooks.startProtectionWatch)
        m_hooks.startProtectionWatch();
}

} // namespace varnelle
