#pragma once

#include "engine/EngineTestSupport.h"
#include "engine/LinuxMaintenanceEngine.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle::test {

// A fixture home with HOME and XDG_* pointed into it, and an engine whose outside folders
// (/tmp, the system caches and logs, the X11 sockets) are fixture folders too. Its wall clock
// runs seven hours ahead so that what the test writes counts as untouched for hours.
class EngineFixture : public ::testing::Test {
protected:
    EngineFixture();

    std::filesystem::path home() const { return th.home(); }
    std::filesystem::path cache() const { return th.cacheHome(); }
    std::filesystem::path data() const { return th.dataHome(); }
    std::filesystem::path outside(const std::string& relative) const
    {
        return th.root() / relative;
    }

    LinuxMaintenanceEngine::Options options();
    LinuxMaintenanceEngine& engine();

    // Scans with an event recorder of its own; the events are in `events`. The scan reports its
    // places to `progress` and stops through `scanStop`, made anew for each scan.
    std::vector<ScanCategory> scanRecording(Section section);

    const ScanCategory* category(const std::vector<ScanCategory>& categories,
                                 const std::string& id);
    static std::vector<std::string> names(const ScanCategory& category);

    TempHome th;
    std::chrono::hours clockAhead{7};
    std::mutex eventsLock;
    std::vector<ScanEvent> events;
    MaintenanceEngine::ScanProgressSink progress;
    std::stop_source scanStop;
    std::unique_ptr<LinuxMaintenanceEngine> m_engine;
};

} // namespace varnelle::test
