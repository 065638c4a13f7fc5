#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace varnelle::platform {

// What the Debian package database says about a handful of files: which installed package
// ships each one and the MD5 checksum the package recorded for it. Built once per scan for the
// paths the scan asks about, from the status file (installed packages and their conffiles),
// the packages' md5sums files and the diversions; the full database is never held.
class DpkgFileIndex {
public:
    struct Ownership {
        std::string package;
        // The recorded checksum (lower-case hex); absent for a diverted path or a package
        // without checksums.
        std::optional<std::string> md5;
        bool diverted = false;

        bool operator==(const Ownership&) const = default;
    };

    // Nullopt when the database cannot be read (no status file or no info folder): nothing
    // can then be said about ownership. Paths are absolute, spelled as the package lists them.
    static std::optional<DpkgFileIndex> build(const std::filesystem::path& adminDir,
                                              const std::set<std::string>& wanted,
                                              std::stop_token stop = {});

    // The ownership of a wanted path, or nullopt when no installed package names it in its
    // checksums, conffiles or diversions.
    std::optional<Ownership> find(const std::string& path) const;

    // The installed packages by name (without architecture), as the status file lists them.
    const std::set<std::string>& installedPackages() const { return m_installed; }

private:
    std::map<std::string, Ownership> m_owned;
    std::set<std::string> m_installed;
};

} // namespace varnelle::platform
