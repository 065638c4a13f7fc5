#pragma once

#include "platform/DesktopEntry.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle::platform {

class XdgPaths;

// One desktop entry that won its desktop-file ID.
struct DesktopEntryFile {
    std::string id;                  // "org.gnome.Maps.desktop", "wine-Programs-x.desktop"
    std::filesystem::path path;      // the file read (a Flatpak export is a symbolic link)
    std::filesystem::path directory; // the folder it was found under (…/applications)
    DesktopEntry entry;

    bool operator==(const DesktopEntryFile&) const = default;
};

// Whether sub-folders of a searched folder are read. Application folders are (their IDs take
// the sub-folder with "-"); autostart folders are not.
enum class Subfolders { include, exclude };

// Finds desktop entries across folders given in order of precedence: the first folder that
// has an ID wins it, and a winning entry with Hidden=true removes the ID altogether. Files
// that fail to parse are passed over. Sub-folders that are symbolic links are not entered;
// entry files that are symbolic links are read.
class DesktopEntryFinder {
public:
    // $XDG_DATA_HOME/applications, each $XDG_DATA_DIRS/applications, then (when not already
    // among them) the Flatpak exports of the person and of the system, and Snap's folder.
    static std::vector<std::filesystem::path> applicationDirectories(const XdgPaths& paths);

    // $XDG_CONFIG_HOME/autostart, then each $XDG_CONFIG_DIRS/autostart.
    static std::vector<std::filesystem::path> autostartDirectories(const XdgPaths& paths);

    // Reads the folders now. Throws CancellationError when `stop` fires between files.
    DesktopEntryFinder(std::vector<std::filesystem::path> directories, Subfolders subfolders,
                       std::stop_token stop = {});

    // Every winning entry that is not Hidden, in folder order and then by ID.
    const std::vector<DesktopEntryFile>& entries() const { return m_entries; }

    // The winning entry of an ID ("x.desktop"), unless it is Hidden.
    std::optional<DesktopEntryFile> find(std::string_view id) const;

    // The entries a menu would show: Type=Application, not NoDisplay, shown in one of
    // `desktops` (OnlyShowIn / NotShowIn), and a TryExec, when present, that resolves to an
    // executable through `searchPath` (a $PATH-style list).
    std::vector<DesktopEntryFile> applications(const std::vector<std::string>& desktops,
                                               std::string_view searchPath) const;

    // An absolute program that is an executable file, or a bare name found executable in
    // `searchPath`; nullopt otherwise.
    static std::optional<std::filesystem::path> resolveProgram(std::string_view program,
                                                               std::string_view searchPath);

private:
    std::vector<DesktopEntryFile> m_entries;
    std::map<std::string, std::size_t, std::less<>> m_index; // id → position in m_entries
};

} // namespace varnelle::platform
