/*
 * Answers ownership and package queries by reading dpkg's plain text files directly. Ownership
 * comes from the per-package lists under "info", size and version from the stanzas of "status".
 * Each call opens the files afresh and keeps no cache, so results follow the database as it is at
 * that moment. The queries return plain maps, where a name or path without a match is simply
 * absent.
 */
#include "engine/scans/DpkgDatabase.h"

#include "platform/TextFile.h"

#include <charconv>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace varnelle {

namespace {

std::string packageFromListName(std::string stem)
{
    // A list file "libfoo:amd64.list" has the stem "libfoo:amd64", which is cut to "libfoo" here.
    if (auto colon = stem.find(':'); colon != std::string::npos)
        stem.erase(colon);
    return stem;
}

} // namespace

DpkgDatabase::DpkgDatabase(std::filesystem::path adminDir) : m_adminDir(std::move(adminDir)) {}

bool DpkgDatabase::isReadable() const
{
    // Listing a directory needs read permission, and opening the files in it needs search
    // permission, hence both flags.
    return ::access((m_adminDir / "info").c_str(), R_OK | X_OK) == 0;
}

std::map<std::string, std::string> DpkgDatabase::owners(const std::set<std::string>& paths,
                                                        std::stop_token stop) const
{
    std::map<std::string, std::string> found;
    if (paths.empty())
        return found;
    std::error_code ec;
    std::filesystem::directory_iterator it(m_adminDir / "info", ec);
    if (ec)
        return found;
    std::string line;
    for (const auto& entry : it) {
        // The keys of found are a subset of paths, so equal sizes mean that nothing is left to
        // look for. A stop request also ends here, returning what was found so far.
        if (stop.stop_requested() || found.size() == paths.size())
            break;
        const auto& file = entry.path();
        if (file.extension() != ".list")
            continue;
        std::ifstream in(file);
        const std::string package = packageFromListName(file.stem().string());
        while (std::getline(in, line)) {
            // A path named by several lists keeps the first package read, and directory iteration
            // has no defined order.
            if (paths.contains(line) && !found.contains(line))
                found.emplace(line, package);
        }
    }
    return found;
}

std::map<std::string, DpkgDatabase::Package>
DpkgDatabase::packages(const std::set<std::string>& names) const
{
    std::map<std::string, Package> out;
    if (names.empty())
        return out;
    std::ifstream in(m_adminDir / "status");
    std::string line;
    std::string name;
    Package current;
    bool installed = false;
    // Closes a stanza: stores it if it is wanted and installed, then resets the state so that no
    // field leaks into the next package.
    auto finish = [&] {
        if (!name.empty() && installed && names.contains(name))
            out[name] = current;
        name.clear();
        current = {};
        installed = false;
    };
    while (std::getline(in, line)) {
        if (platform::trimmed(line).empty()) {
            finish();
            continue;
        }
        std::string_view l(line);
        if (l.starts_with("Package:")) {
            name = std::string(platform::trimmed(l.substr(8)));
        } else if (l.starts_with("Status:")) {
            // The leading space matters: "install ok installed" matches, while a state of
            // "not-installed" does not.
            installed = platform::trimmed(l.substr(7)).ends_with(" installed");
        } else if (l.starts_with("Installed-Size:")) {
            auto v = platform::trimmed(l.substr(15));
            std::int64_t kib = 0;
            // The bound keeps the multiplication by 1024 from overflowing. A missing or rejected
            // value leaves the size at 0.
            if (std::from_chars(v.data(), v.data() + v.size(), kib).ec == std::errc() && kib > 0 &&
                kib < (INT64_MAX / 1024))
                current.installedBytes = kib * 1024;
        } else if (l.starts_with("Version:")) {
            auto v = platform::trimmed(l.substr(8));
            if (!v.empty())
                current.version = std::string(v);
        }
    }
    // The last stanza may end at the end of the file without a blank line, so it is closed here.
    finish();
    return out;
}

std::optional<std::chrono::system_clock::time_point> DpkgDatabase::statusModified() const
{
    struct stat st {};
    if (::stat((m_adminDir / "status").c_str(), &st) != 0)
        return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

} // namespace varnelle
