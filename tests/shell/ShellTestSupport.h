#pragma once

#include "core/ScriptedEngine.h"
#include "core/access/PhotosAccessGate.h"
#include "core/access/SystemAccessProvider.h"
#include "core/access/SystemConfirmation.h"
#include "core/activity/ActivityStore.h"
#include "core/disk/DiskSpeedScratch.h"
#include "core/settings/UserDefaults.h"
#include "engine/diskspeed/DiskSpeedTester.h"
#include "shell/AppServices.h"
#include "shell/CleanNotices.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <mutex>

namespace varnelle::test {

// A scripted engine that also cleans by script and may offer the Photos gate.
class ShellEngine : public ScriptedEngine {
public:
    using CleanScript = std::function<CleanupResult(const std::vector<ScanItem>&, std::stop_token)>;

    bool isSectionAvailable(Section section) const override { return section != unavailable; }
    CleanupResult clean(const std::vector<ScanItem>& items, std::stop_token stop) override
    {
        ++cleans;
        return cleanScript ? cleanScript(items, stop) : CleanupResult{};
    }
    std::vector<ToolAction> availableTools() const override { return tools; }

    std::optional<Section> unavailable;
    std::vector<ToolAction> tools;
    CleanScript cleanScript;
    std::atomic<int> cleans{0};
};

class GatedEngine : public ShellEngine, public PhotosAccessGate {
public:
    PhotosAccessStatus photosAccessStatus() const override { return status; }
    void requestPhotosAccess() override { ++requests; }

    std::atomic<PhotosAccessStatus> status{PhotosAccessStatus::notDetermined};
    std::atomic<int> requests{0};
};

// An engine that needs the home folder granted until the person gives it (or, with
// `grantsWhenAsked` false, refuses when asked).
template <typename Base = ShellEngine>
class FolderGrantEngine : public Base, public SystemAccessProvider {
public:
    bool requiresAccessGrants() const override { return true; }
    std::vector<AccessGrant> accessGrants() override
    {
        AccessGrant home;
        home.scope = AccessGrant::Scope::home;
        home.isGranted = granted;
        home.title = "Home folder";
        return {home};
    }
    void requestAccess(AccessGrant::Scope, QObject* asker, Granted done) override
    {
        askedBy = asker;
        granted = grantsWhenAsked;
        done(granted);
    }
    QObject* askedBy = nullptr; // the page the latest request came from
    bool granted = false;
    bool grantsWhenAsked = true;
};

// Keeps what it is asked to record; can be told to fail.
class RecordingStore : public ActivityStore {
public:
    void record(const ActivityEvent& event, std::stop_token) override
    {
        std::lock_guard lock(m_lock);
        if (fails)
            throw std::runtime_error("not signed in");
        m_events.push_back(event);
    }
    std::vector<ActivityEvent> recent(int, std::stop_token) override { return events(); }
    std::vector<ActivityEvent> events() const
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    bool fails = false;

private:
    mutable std::mutex m_lock;
    std::vector<ActivityEvent> m_events;
};

// The services of one test process: a scripted engine and in-memory settings.
inline AppServices scriptedServices(std::shared_ptr<MaintenanceEngine> engine = nullptr,
                                    std::shared_ptr<ActivityStore> store = nullptr)
{
    AppServices services;
    services.engine = engine ? std::move(engine) : std::make_shared<ShellEngine>();
    services.activityStore = std::move(store);
    services.defaults = UserDefaults::inMemory();
    services.cleanNotices = std::make_shared<CleanNotices>();
    services.systemConfirmation = std::make_shared<SystemConfirmation>();
    auto journal = std::make_shared<DiskSpeedScratch::Journal>(
        services.defaults, std::string(DiskSpeedScratch::journalKey));
    services.scratchJournal = journal;
    services.makeDiskSpeedTester = [journal] { return std::make_unique<DiskSpeedTester>(journal); };
    return services;
}

// Runs the event loop until `done` holds (or 30 s pass, which fails the caller's checks). The
// bound is generous: on a busy two-core machine under the sanitizers a worker thread can wait
// seconds for its turn, and a wait that succeeds ends as soon as it holds.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace varnelle::test
