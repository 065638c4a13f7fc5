/*
 * Stands in for the disk speed tester and the volume provider, so that tests decide when progress,
 * results, permission answers and listings happen. A model's call to run leaves its callbacks in a
 * shared script; the test then fires them by hand, building events with the small helpers. The
 * volume fake answers from plain fields set beforehand and counts calls it gets, with a lock
 * around its list because a listing may happen on another thread.
 */
#pragma once

#include "core/capabilities/DiskSpeedTesting.h"
#include "core/capabilities/DiskVolumeProviding.h"

#include <atomic>
#include <mutex>

namespace varnelle::test {

// A tester driven by the test: events and the end of the run are sent by hand.
class FakeTester : public DiskSpeedTesting {
public:
    // Held by both the test and the tester, so the test can still read the counts and destroyed
    // after the model has dropped its tester. events and finished are empty until run is called,
    // and calling them earlier throws std::bad_function_call.
    struct Script {
        int runs = 0;
        int cancels = 0;
        int passes = 0;
        DiskSpeedTestSize size{};
        std::filesystem::path directory;
        EventSink events;
        std::function<void()> finished;
        std::optional<std::string> cleanupFailure;
        bool destroyed = false;
    };
    explicit FakeTester(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    ~FakeTester() override { m_script->destroyed = true; }

    void run(int passes, DiskSpeedTestSize size, const std::filesystem::path& directory,
             EventSink events, std::function<void()> finished) override
    {
        ++m_script->runs;
        m_script->passes = passes;
        m_script->size = size;
        m_script->directory = directory;
        m_script->events = std::move(events);
        m_script->finished = std::move(finished);
    }
    void cancel() override { ++m_script->cancels; }
    std::optional<std::string> cleanupFailure() const override { return m_script->cleanupFailure; }

private:
    std::shared_ptr<Script> m_script;
};

inline DiskSpeedEvent writing(double p)
{
    return {DiskSpeedEvent::Kind::writing, p, {}, {}};
}
inline DiskSpeedEvent reading(double p)
{
    return {DiskSpeedEvent::Kind::reading, p, {}, {}};
}
// w and r are bytes per second: 1.91e9 shows on the screen as 1.91 GB/s.
inline DiskSpeedEvent completed(std::int64_t pass, double w, double r)
{
    return {DiskSpeedEvent::Kind::completed, 0, {pass, w, r}, {}};
}
inline DiskSpeedEvent failed(std::string text)
{
    return {DiskSpeedEvent::Kind::failed, 0, {}, std::move(text)};
}

inline DiskVolumeInfo volume(std::string id, std::string name, std::int64_t freeBytes,
                             bool writable = true, bool network = false)
{
    DiskVolumeInfo v;
    v.id = std::move(id);
    v.name = std::move(name);
    // Reads v.name because name has been moved from: "Backup" gives /media/Backup.
    v.mountPath = "/media/" + v.name;
    v.connection = DiskConnectionKind::externalRemovable;
    v.filesystem = "ext4";
    v.capacityBytes = 1'000'000'000'000;
    v.freeBytes = freeBytes;
    v.isWritable = writable;
    v.isNetwork = network;
    return v;
}

// Volumes by script; counts its calls. Listing may run on any thread.
class FakeVolumes : public DiskVolumeProviding {
public:
    std::vector<DiskVolumeInfo> listVolumes() override
    {
        ++listings;
        // The hook runs before the lock is taken, so a hook that blocks a listing leaves the test
        // free to change the list meanwhile.
        if (beforeListing)
            beforeListing();
        std::lock_guard g(lock);
        return list;
    }
    bool needsAccessGrant(const DiskVolumeInfo&) override { return needsGrant; }
    void requestAccess(const DiskVolumeInfo&, QObject* asker, Granted done) override
    {
        ++accessRequests;
        askedBy = asker;
        if (whileAsking)
            whileAsking();
        // Answers before returning, so a pick has its outcome by the time the call ends.
        done(grants);
    }
    std::optional<std::filesystem::path> speedTestDirectoryFor(const DiskVolumeInfo& v) override
    {
        if (!directoryAvailable)
            return std::nullopt;
        // Counted after the refusal above, so accessBegun matches the directories handed out and
        // can be compared with accessEnded.
        ++accessBegun;
        return std::filesystem::path("/media") / v.name;
    }
    void endAccess(const DiskVolumeInfo&, const std::filesystem::path&) override { ++accessEnded; }

    std::mutex lock;
    std::vector<DiskVolumeInfo> list;
    std::function<void()> beforeListing;
    // Runs while a request "waits on the person".
    std::function<void()> whileAsking;
    QObject* askedBy = nullptr; // the page the latest request came from
    std::atomic<int> listings{0};
    bool needsGrant = false;
    bool grants = true;
    bool directoryAvailable = true;
    int accessRequests = 0;
    int accessBegun = 0;
    int accessEnded = 0;
};

} // namespace varnelle::test
