#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The names of the installed applications by desktop-file ID without ".desktop"
// ("org.gimp.GIMP" → "GNU Image Manipulation Program"), read once for a scan and copied into
// it, so that the scan names what it finds from data alone.
struct InstalledAppNames {
    std::map<std::string, std::string> byID;

    // Reads the desktop entries of `directories` (in order of precedence) now, each name in
    // `locale`; entries without a name are left out. Throws CancellationError when `stop`
    // fires between files.
    static InstalledAppNames gather(std::vector<std::filesystem::path> directories,
                                    const std::string& locale, std::stop_token stop);

    // The display name of the installed application with this id, if one is installed.
    std::optional<std::string> nameOf(const std::string& id) const;

    // An entry's last path component as shown: a reverse-domain name takes the name of the
    // application it belongs to (ItemDisplayName::friendly); other names come back unchanged.
    std::string displayName(std::string_view name) const;

    bool operator==(const InstalledAppNames&) const = default;
};

} // namespace varnelle
