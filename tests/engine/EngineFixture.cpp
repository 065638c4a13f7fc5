/*
 * Prepares the folders outside the home, and builds from them the options that keep an engine
 * inside the fixture. The engine is made on first use and kept for the rest of the test, so
 * whatever shapes the options has to be set before the first call to engine() or scanRecording().
 * The remaining functions run a scan while collecting its events, and pick categories and item
 * names out of the result.
 */
#include "engine/EngineFixture.h"

#include <algorithm>

namespace varnelle::test {

EngineFixture::EngineFixture()
{
    std::filesystem::create_directories(outside("tmp"));
    std::filesystem::create_directories(outside("x11"));
    std::filesystem::create_directories(outside("var/cache"));
    std::filesystem::create_directories(outside("var/log"));
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
}

LinuxMaintenanceEngine::Options EngineFixture::options()
{
    LinuxMaintenanceEngine::Options o;
    o.home = home();
    // Copied into the lambda, so changing clockAhead later does not move the clock of an engine
    // already built.
    const auto ahead = clockAhead;
    o.now = [ahead] { return std::chrono::system_clock::now() + ahead; };
    // The project search stops at a budget of seconds on this clock. It stands still here, so
    // what a scan finds never depends on how quickly a loaded machine walked the fixture; the
    // budget's own test moves it by hand.
    o.monotonicSeconds = [] { return 0.0; };
    o.tempRoot = outside("tmp").string();
    o.x11SocketDir = outside("x11").string();
    o.systemCachesRoot = outside("var/cache").string();
    o.systemLogsRoot = outside("var/log").string();
    // The constructor does not create this folder, nor the snap and dpkg ones below: a test that
    // wants such packages makes them itself.
    o.systemFlatpak = outside("var/lib/flatpak");
    o.snapMounts = outside("snap");
    o.snapd = outside("var/lib/snapd");
    o.dpkgAdmin = outside("var/lib/dpkg");
    o.applicationDirectories = std::vector<std::filesystem::path>{
        data() / "applications", data() / "flatpak/exports/share/applications"};
    return o;
}

LinuxMaintenanceEngine& EngineFixture::engine()
{
    if (!m_engine)
        m_engine = std::make_unique<LinuxMaintenanceEngine>(options());
    return *m_engine;
}

std::vector<ScanCategory> EngineFixture::scanRecording(Section section)
{
    {
        // The lock is released before the scan starts, because the recorder takes the same mutex
        // for each event.
        std::lock_guard lock(eventsLock);
        events.clear();
    }
    // A stop request cannot be withdrawn, so a source stopped in an earlier scan would end this
    // one at once.
    scanStop = std::stop_source();
    auto record = [this](const ScanEvent& e) {
        std::lock_guard lock(eventsLock);
        events.push_back(e);
    };
    return engine().scan(section, scanStop.get_token(), {record, progress});
}

const ScanCategory* EngineFixture::category(const std::vector<ScanCategory>& categories,
                                            const std::string& id)
{
    auto it = std::find_if(categories.begin(), categories.end(),
                           [&](const ScanCategory& c) { return c.id == id; });
    // Points into the caller's vector, so it is valid only as long as that vector is alive and
    // unchanged.
    return it == categories.end() ? nullptr : &*it;
}

std::vector<std::string> EngineFixture::names(const ScanCategory& c)
{
    std::vector<std::string> out;
    for (const auto& item : c.items)
        out.push_back(std::filesystem::path(item.path).filename().string());
    // Sorted so that a test can compare with a fixed list, whatever order the scan found the items
    // in.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace varnelle::test
