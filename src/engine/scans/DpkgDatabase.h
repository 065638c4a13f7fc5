#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace varnelle {

// Read-only view of the Debian package database: which package owns a file, and the
// installed size and version of a package.
class DpkgDatabase {
public:
    struct Package {
        std::int64_t installedBytes = 0;
        std::optional<std::string> version;
    };

    explicit DpkgDatabase(std::filesystem::path adminDir = "/var/lib/dpkg");

    // The owning package (without its ":arch" suffix) of each wanted path that one of the
    // package file lists names. Streams the lists and stops once every path is found.
    std::map<std::string, std::string> owners(const std::set<std::string>& paths,
                                              std::stop_token stop = {}) const;

    // Installed size (Installed-Size × 1024) and version of the named packages.
    std::map<std::string, Package> packages(const std::set<std::string>& names) const;

    // When the status file last changed; absent when it cannot be read.
    std::optional<std::chrono::system_clock::time_point> statusModified() const;

    bool isReadable() const;

private:
    std::filesystem::path m_adminDir;
};

} // namespace varnelle
