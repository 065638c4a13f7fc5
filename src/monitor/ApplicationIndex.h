#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// One installed application as its desktop entry describes it, with what lets a running
// process be recognised as it.
struct IndexedApplication {
    std::string id;   // desktop-file ID without ".desktop"
    std::string name; // the localized Name=
    std::filesystem::path entryPath;
    std::optional<std::string> program;    // real path of the Exec program
    std::optional<std::string> installDir; // a private folder of the program (/opt/x), if any
    std::optional<std::string> flatpakID;
    std::optional<std::string> flatpakCommand; // --command= of `flatpak run`
    std::optional<std::string> snapName;

    bool operator==(const IndexedApplication&) const = default;
};

// The applications of the desktop-entry folders, looked up by what a process shows: its
// Flatpak ID, its systemd scope, its Snap name or its executable.
class ApplicationIndex {
public:
    ApplicationIndex() = default;
    // Reads the folders now (in order of precedence). `searchPath` resolves bare programs.
    ApplicationIndex(const std::vector<std::filesystem::path>& directories,
                     std::string_view searchPath);
    // The person's application folders (XDG data dirs, Flatpak exports, Snap) and $PATH.
    static ApplicationIndex fromSystem();

    const std::vector<IndexedApplication>& applications() const { return m_apps; }
    const IndexedApplication* byID(std::string_view id) const;
    const IndexedApplication* byFlatpakID(std::string_view flatpakID) const;
    const IndexedApplication* bySnapName(std::string_view snapName) const;
    // An application whose program is this executable, or whose private folder holds it.
    const IndexedApplication* byExecutable(std::string_view executable) const;

    // Programs that run other programs (shells, interpreters, launchers) say nothing about
    // which application a process is, so entries that start one are not matched by it.
    static bool isGenericLauncher(std::string_view program);

private:
    void add(IndexedApplication app);

    std::vector<IndexedApplication> m_apps;
    std::map<std::string, std::size_t, std::less<>> m_byID;
    std::map<std::string, std::size_t, std::less<>> m_byFlatpak;
    std::map<std::string, std::size_t, std::less<>> m_bySnap;
    std::map<std::string, std::size_t, std::less<>> m_byProgram;
};

} // namespace varnelle
