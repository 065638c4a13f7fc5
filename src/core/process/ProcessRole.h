/*
 * Defines the roles a process can have and a constant table with one row for each, holding its
 * stored name, the texts and symbol shown for it, and what stopping it means. The accessors all go
 * through info(), which uses the role's number as the row index, so the enumeration and the table
 * must keep the same order. Going the other way, from text to a role, is a search by raw name done
 * in the source file.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// What kind of process a process is inside its application. Stored and sent as the case name.
enum class ProcessRole {
    main,
    window,
    browserTab,
    gpu,
    networkService,
    extensionHost,
    languageServer,
    terminal,
    fileWatcher,
    plugin,
    helper,
    // The classifier's answer when no rule matches; it also gives this role, with a detail, to
    // scripts it can name and to virtual machines.
    other,
};

// The views point at string literals, so a row can be copied and its texts kept for as long as the
// program runs.
struct ProcessRoleInfo {
    ProcessRole value;
    std::string_view rawValue;
    std::string_view label;
    std::string_view symbolName;
    // What stopping such a process does, told to the person before they stop it.
    std::string_view stopConsequence;
    // Whether the application re-creates the process or survives losing it.
    bool isRecoverable;
};

// A new role needs its row at the same position as its enumerator, and the array size here and in
// allProcessRoles() raised with it. The raw names are what stored data holds, so renaming one
// makes older values unreadable.
inline constexpr std::array<ProcessRoleInfo, 12> kProcessRoles{{
    {ProcessRole::main, "main", "Main process", "app.fill",
     "This quits the whole app. Unsaved work may be lost.", false},
    {ProcessRole::window, "window", "Window", "macwindow",
     "This closes that window and everything open in it. Unsaved work in that window may be "
     "lost.",
     false},
    {ProcessRole::browserTab, "browserTab", "Tab process", "square.on.square",
     "The affected tab shows the browser's crash page; reloading it restores the page. "
     "Anything typed into it is lost.",
     true},
    {ProcessRole::gpu, "gpu", "Graphics", "cpu",
     "The app re-creates its graphics process immediately. Expect a brief flicker.", true},
    {ProcessRole::networkService, "networkService", "Networking",
     "antenna.radiowaves.left.and.right", "The app re-creates it and in-flight downloads restart.",
     true},
    {ProcessRole::extensionHost, "extensionHost", "Extension host", "puzzlepiece.extension",
     "Every extension in that window reloads. Editors and unsaved files are untouched.", true},
    {ProcessRole::languageServer, "languageServer", "Language server",
     "chevron.left.forwardslash.chevron.right",
     "Autocomplete and diagnostics for that language stop until the editor restarts it "
     "\u2014 usually within seconds. Your files are untouched.",
     true},
    {ProcessRole::terminal, "terminal", "Terminal host", "terminal",
     "Integrated terminals close and anything running in them stops.", true},
    {ProcessRole::fileWatcher, "fileWatcher", "File watcher", "eye",
     "The editor stops noticing outside file changes until it restarts the watcher.", true},
    {ProcessRole::plugin, "plugin", "Plug-in", "puzzlepiece",
     "That plug-in stops until the app reloads it.", true},
    {ProcessRole::helper, "helper", "Helper", "gearshape",
     "The app re-creates this helper when it needs it again.", true},
    {ProcessRole::other, "other", "Process", "square.dashed",
     "Unsaved work in this process may be lost.", false},
}};

// The index is not checked, so the role must be one of the enumerators and not a number cast from
// outside.
constexpr const ProcessRoleInfo& info(ProcessRole role)
{
    return kProcessRoles[static_cast<std::size_t>(role)];
}

constexpr std::string_view rawValue(ProcessRole r)
{
    return info(r).rawValue;
}
constexpr std::string_view label(ProcessRole r)
{
    return info(r).label;
}
constexpr std::string_view symbolName(ProcessRole r)
{
    return info(r).symbolName;
}
constexpr std::string_view stopConsequence(ProcessRole r)
{
    return info(r).stopConsequence;
}
constexpr bool isRecoverable(ProcessRole r)
{
    return info(r).isRecoverable;
}

// The match is exact, including case: "browserTab" is found, "browsertab" gives nullopt.
std::optional<ProcessRole> processRoleFromRaw(std::string_view raw);

// All twelve, in declaration order.
std::array<ProcessRole, 12> allProcessRoles();

// The JSON library finds this pair by argument-dependent lookup, so both must stay in the
// namespace of ProcessRole.
void to_json(nlohmann::json& j, ProcessRole role);
void from_json(const nlohmann::json& j, ProcessRole& role);

} // namespace varnelle
