#pragma once

#include "common/TestChild.h"
#include "common/TestSupport.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "features/FeatureScreens.h"
#include "features/GeneratedHome.h"
#include "shell/AppServices.h"
#include "shell/RootView.h"
#include "shell/ScreenFactories.h"
#include "shell/ShellTestSupport.h"

#include <QDBusConnection>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnelle::test {

// The real engine, except that its process capabilities see and touch only the processes the
// test started: every other process of the machine is left out of the lists, and an action
// aimed at one is refused and remembered, so a test can say none was ever attempted.
class OwnProcessesEngine : public LinuxMaintenanceEngine {
public:
    using LinuxMaintenanceEngine::LinuxMaintenanceEngine;

    void own(pid_t pid)
    {
        std::lock_guard guard(m_lock);
        m_own.insert(pid);
    }
    std::vector<std::string> refusals() const
    {
        std::lock_guard guard(m_lock);
        return m_refusals;
    }

    std::vector<RunningProcess> topProcesses(int limit, ProcessSort sortedBy,
                                             std::stop_token stop) override
    {
        auto all = LinuxMaintenanceEngine::topProcesses(1 << 16, sortedBy, stop);
        std::erase_if(all, [this](const RunningProcess& p) { return !isOwn(p.pid); });
        if (static_cast<int>(all.size()) > limit)
            all.resize(static_cast<std::size_t>(std::max(limit, 0)));
        return all;
    }
    std::vector<AppProcessGroup> appProcessGroups(int limit, ProcessSort sortedBy,
                                                  std::stop_token stop) override
    {
        auto all = LinuxMaintenanceEngine::appProcessGroups(1 << 16, sortedBy, stop);
        std::erase_if(all, [this](const AppProcessGroup& g) {
            return g.processes.empty() ||
                   std::any_of(g.processes.begin(), g.processes.end(),
                               [this](const RunningProcess& p) { return !isOwn(p.pid); });
        });
        if (static_cast<int>(all.size()) > limit)
            all.resize(static_cast<std::size_t>(std::max(limit, 0)));
        return all;
    }
    NetworkSnapshot captureNetworkSnapshot(std::stop_token stop) override
    {
        auto snapshot = LinuxMaintenanceEngine::captureNetworkSnapshot(stop);
        std::erase_if(snapshot.apps, [this](const NetworkAppUsage& app) {
            return app.processes.empty() ||
                   std::any_of(app.processes.begin(), app.processes.end(),
                               [this](const NetworkProcessUsage& p) { return !isOwn(p.pid); });
        });
        return snapshot;
    }
    std::vector<std::int32_t> runningProcessIDs(const std::string& path) const override
    {
        auto all = LinuxMaintenanceEngine::runningProcessIDs(path);
        std::erase_if(all, [this](std::int32_t pid) { return !isOwn(pid); });
        return all;
    }

    void terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        guard(pid, "terminate");
        LinuxMaintenanceEngine::terminateProcessSince(pid, startedAt);
    }
    void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        guard(pid, "force terminate");
        LinuxMaintenanceEngine::forceTerminateProcessSince(pid, startedAt);
    }
    void setPrioritySince(ProcessPriority priority, std::int32_t pid,
                          std::optional<Date> startedAt) override
    {
        guard(pid, "renice");
        LinuxMaintenanceEngine::setPrioritySince(priority, pid, startedAt);
    }
    void quitApp(const AppProcessGroup& group) override
    {
        for (const auto& p : group.processes)
            guard(p.pid, "quit");
        LinuxMaintenanceEngine::quitApp(group);
    }
    void forceQuitApp(const AppProcessGroup& group) override
    {
        for (const auto& p : group.processes)
            guard(p.pid, "force quit");
        LinuxMaintenanceEngine::forceQuitApp(group);
    }
    void terminate(const NetworkStopTarget& target, std::stop_token stop) override
    {
        guard(target.pid, "stop");
        LinuxMaintenanceEngine::terminate(target, stop);
    }

private:
    bool isOwn(std::int32_t pid) const
    {
        std::lock_guard guard(m_lock);
        return m_own.contains(pid);
    }
    void guard(std::int32_t pid, const char* what)
    {
        if (isOwn(pid))
            return;
        std::lock_guard lock(m_lock);
        m_refusals.push_back(std::string(what) + " " + std::to_string(pid));
        throw std::runtime_error("This process is not one the test started.");
    }

    mutable std::mutex m_lock;
    std::set<std::int32_t> m_own;
    std::vector<std::string> m_refusals;
};

// The engine's options over a generated home with every way out of it closed: no system bus,
// no administrator prompt, no polite quit over the session, and only the home's own Trash.
inline LinuxMaintenanceEngine::Options sealedOptions(const TempHome& th)
{
    auto o = generatedHomeOptions(th);
    const auto root = th.root();
    const QDBusConnection nowhere(QStringLiteral("varnelle-test-no-bus"));
    o.helper.bus = nowhere;
    o.helper.pkexec = QString::fromStdString((root / "no-pkexec").string());
    o.helper.setupProgram = QString::fromStdString((root / "no-helper-setup").string());
    o.helper.enabledUnitLink = QString::fromStdString((root / "no-unit-link").string());
    MaintenanceTools::Environment tools;
    tools.dataHome = th.dataHome();
    tools.trashDirectories = [trash = th.dataHome() / "Trash"] {
        return std::vector<platform::TrashDirectory>{{trash, {}}};
    };
    tools.resolvedBus = nowhere;
    tools.nscd = root / "no-nscd";
    tools.nscdSockets = {};
    o.tools = tools;
    o.monitors.politeQuit = false;
    return o;
}

// A home with something for every page to find: caches, logs, a duplicate pair, a large file,
// something in the Trash, an installed application and a startup item.
inline void fillGeneratedHome(const TempHome& th)
{
    writeBytes(th.cacheHome() / "thumbnails/normal/a.png", 48'000);
    writeBytes(th.cacheHome() / "pip/http/c.bin", 96'000);
    writeBytes(th.home() / ".xsession-errors", 12'000);
    writeBytes(th.home() / "Documents/report.txt", 2'000);
    writeBytes(th.home() / "Documents/copy/report.txt", 2'000);
    writeBytes(th.home() / "Downloads/big.iso", 3'000'000);
    writeBytes(th.dataHome() / "Trash/files/old.txt", 5'000);
    th.write(".local/share/Trash/info/old.txt.trashinfo",
             "[Trash Info]\nPath=" + (th.home() / "old.txt").string() +
                 "\nDeletionDate=2026-01-01T10:00:00\n");
    th.write(".local/share/applications/walk-editor.desktop",
             "[Desktop Entry]\nType=Application\nName=Walk Editor\nExec=walk-editor\n");
    th.write(".config/autostart/walk-updater.desktop",
             "[Desktop Entry]\nType=Application\nName=Walk Updater\nExec=walk-updater\n");
    th.write(".local/share/recently-used.xbel", "<?xml version=\"1.0\"?><xbel/>\n");
}

// The application's window as main() builds it, over a generated home: the real engine (its
// process control kept to the test's own processes), the feature screens and in-memory
// settings. Nothing it can do reaches outside the home or the test's children.
struct RealWindow {
    TempHome home;
    std::shared_ptr<OwnProcessesEngine> engine;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    ScreenFactories screens;
    std::unique_ptr<RootView> root;

    RealWindow()
    {
        fillGeneratedHome(home);
        engine = std::make_shared<OwnProcessesEngine>(sealedOptions(home));
        registerFeatureScreens(screens);
        AppServices services = scriptedServices(engine, store);
        root = std::make_unique<RootView>(std::move(services), screens);
        root->resize(1200, 800);
        root->show();
    }
    ~RealWindow()
    {
        root.reset();
        // Workers a page left (listings, samplers) finish before the home goes.
        spinUntil([] { return false; }, 50);
    }
};

} // namespace varnelle::test
