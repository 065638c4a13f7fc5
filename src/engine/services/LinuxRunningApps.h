#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace varnelle {

// How an installed application is recognised among running processes.
struct InstalledAppIdentity {
    enum class Kind { package, flatpak, snap, appImage, other };

    Kind kind = Kind::other;
    std::string path;      // the listed item's path
    std::string flatpakId; // Flatpak application id
    std::string snapName;  // snap name
    std::string program;   // the program a desktop entry starts (absolute), for the rest

    bool operator==(const InstalledAppIdentity&) const = default;
};

// What /proc says about one of the person's processes.
struct ProcessFacts {
    std::int32_t pid = 0;
    std::optional<std::string> appImage;   // APPIMAGE= of its environment
    std::optional<std::string> flatpakApp; // [Application] name= of its sandbox's .flatpak-info
    std::string cgroup;                    // the unified cgroup path
    std::optional<std::string> exe;        // the program it runs

    bool operator==(const ProcessFacts&) const = default;
};

// Finds the running processes of an installed application from /proc.
class LinuxRunningApps {
public:
    explicit LinuxRunningApps(std::filesystem::path procRoot = "/proc", uid_t uid = ::getuid());

    // The processes of the person that belong to the application, in pid order.
    std::vector<std::int32_t> processIDs(const InstalledAppIdentity& app) const;

    // Reads the facts of every process of the person; only those that tell apps of `kind`
    // apart are read, the rest stay empty.
    std::vector<ProcessFacts> processes(InstalledAppIdentity::Kind kind) const;

    static bool belongsTo(const InstalledAppIdentity& app, const ProcessFacts& process);

private:
    std::filesystem::path m_procRoot;
    uid_t m_uid;
};

} // namespace varnelle
