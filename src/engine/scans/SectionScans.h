#pragma once

#include "core/scan/ScanCategory.h"
#include "core/scan/ScanEventCoalescer.h"
#include "engine/scans/InstalledAppNames.h"
#include "engine/scans/RemovalRule.h"
#include "engine/scans/ScanSession.h"
#include "platform/XdgPaths.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnelle {

// Runs the scans of the clutter, performance, protection, cloud cleanup and disk map sections
// with the Linux locations of the person's session.
class SectionScans {
public:
    struct Environment {
        platform::XdgPaths paths;
        std::function<std::chrono::system_clock::time_point()> now;
        std::string tempRoot = "/tmp";
        std::filesystem::path systemdConfig = "/etc/systemd";
        std::filesystem::path dpkgAdmin = "/var/lib/dpkg";
        std::filesystem::path systemFlatpak = "/var/lib/flatpak";
        std::filesystem::path snapMounts = "/snap";
        std::string searchPath;
        RemovalRule removal;
        InstalledAppNames appNames;
    };

    SectionScans(ScanSession& session, ScanEventCoalescer& coalescer, Environment environment)
        : m_session(session), m_coalescer(coalescer), m_env(std::move(environment))
    {
    }

    // The categories of the session's section; nothing for the sections without a scan here.
    std::vector<ScanCategory> run();

    // A disk-map drill-down into `path` within the session.
    static std::vector<ScanCategory> drillDown(ScanSession& session, const std::string& path);

    // The application's own autostart entry in a configuration folder.
    static std::filesystem::path ownAutostartEntry(const std::filesystem::path& configHome);

private:
    std::vector<ScanCategory> clutter();
    std::vector<ScanCategory> performance();
    std::vector<ScanCategory> protection();
    std::vector<ScanCategory> cloudCleanup();

    ScanSession& m_session;
    ScanEventCoalescer& m_coalescer;
    Environment m_env;
};

} // namespace varnelle
