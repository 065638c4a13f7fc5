#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// The programs set to start with the person's session or the machine: XDG autostart entries
// and systemd units, read as data. An Exec= or ExecStart= line is only split into words here;
// nothing is ever run.
class StartupEntries {
public:
    enum class Format { autostart, unit };

    struct Folder {
        std::filesystem::path path;
        Format format = Format::autostart;
    };

    struct Entry {
        std::string path;  // the entry's file, as listed
        std::string label; // the file name without its extension
        Format format = Format::autostart;

        bool operator==(const Entry&) const = default;
    };

    // The entries of the folders, folder by folder, each folder in name order. Autostart
    // folders give "*.desktop" files, unit folders "*.service" and "*.timer" files (regular
    // files and links, never a unit masked to /dev/null). An entry whose file name appeared in
    // an earlier folder of the same format is overridden by it and left out; an autostart
    // entry that does not run (Hidden=true, X-GNOME-Autostart-enabled=false) is left out, and
    // so is the file named `skipFileName`.
    static std::vector<Entry> list(const std::vector<Folder>& folders,
                                   const std::string& skipFileName);

    // The program an entry starts, unexpanded: the first word of Exec= (a leading "env" and
    // its NAME=value words skipped) or of the service's first ExecStart=. A timer starts its
    // service (Unit=, else the service of the same name), looked up in `unitFolders`.
    static std::optional<std::string>
    program(const Entry& entry, const std::vector<std::filesystem::path>& unitFolders);

    // Expands "~" and the unit specifiers %h and %% against `home`, and resolves a bare name
    // through `searchPath` as a session launcher would (left as is when nothing is found).
    static std::string expandProgram(const std::string& program, const std::string& home,
                                     const std::string& searchPath);

    // Whether an autostart entry runs: present, parsed, not Hidden=true and not
    // X-GNOME-Autostart-enabled=false. Nullopt when the file is not a desktop entry.
    static std::optional<bool> autostartRuns(const std::filesystem::path& file);
};

} // namespace varnelle
