#pragma once

#include "common/TestSupport.h"
#include "core/settings/UserDefaults.h"
#include "engine/LinuxMaintenanceEngine.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace varnelle::test {

// Writes a file of `bytes` bytes, creating its folders.
inline void writeBytes(const std::filesystem::path& path, std::size_t bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

// The real engine's options over a temporary home: every system folder it would read lies
// under the home's root, so a test sees exactly the files it wrote. The clock runs seven hours
// ahead, so freshly written files already count as old enough to clean.
inline LinuxMaintenanceEngine::Options generatedHomeOptions(const TempHome& th)
{
    namespace fs = std::filesystem;
    const fs::path root = th.root();
    for (const char* d : {"tmp", "x11", "var/cache", "var/log"})
        fs::create_directories(root / d);
    LinuxMaintenanceEngine::Options o;
    o.home = th.home();
    o.now = [] { return std::chrono::system_clock::now() + std::chrono::hours(7); };
    o.tempRoot = (root / "tmp").string();
    o.x11SocketDir = (root / "x11").string();
    o.systemCachesRoot = (root / "var/cache").string();
    o.systemLogsRoot = (root / "var/log").string();
    o.systemFlatpak = root / "var/lib/flatpak";
    o.snapMounts = root / "snap";
    o.snapd = root / "var/lib/snapd";
    o.dpkgAdmin = root / "var/lib/dpkg";
    o.applicationDirectories = std::vector<fs::path>{th.dataHome() / "applications"};
    o.defaults = UserDefaults::inMemory();
    return o;
}

// The real engine over a temporary home (see generatedHomeOptions).
inline std::shared_ptr<LinuxMaintenanceEngine> engineOnGeneratedHome(const TempHome& th)
{
    return std::make_shared<LinuxMaintenanceEngine>(generatedHomeOptions(th));
}

} // namespace varnelle::test
