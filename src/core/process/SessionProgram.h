#pragma once

#include <optional>
#include <string_view>
#include <unordered_set>

namespace varnelle {

// Programs that are part of the person's desktop session, known by how they run rather than by
// name: a desktop has more lockers, settings daemons, panels and applets than a list keeps up
// with, and ending one turns locking off or leaves the desktop half working. None of them is
// offered for quitting or throttling.
namespace SessionProgram {

// The session managers that start a desktop's parts and its autostart programs.
const std::unordered_set<std::string_view>& sessionManagers();

// Whether a process in this control group (its unified-hierarchy path) runs as one of the
// session's own systemd user units: in session.slice, where the session's services run, or in
// a unit made from an autostart entry ("app-…@autostart.service", "…-autostart.service").
bool inSessionUnits(std::string_view cgroup);

// Whether a well-known session-bus name is one that only a part of the session holds: the
// screensaver and session manager, notifications, the status-notifier watcher, settings
// daemons, the shell and panels, portals, the accessibility bus.
bool isSessionBusName(std::string_view name);

// What is known about one process; none where it could not be read.
struct Facts {
    std::optional<std::string_view> parentName;
    std::optional<std::string_view> cgroup;
    bool ownsSessionBusName = false;
};

// Started by the session manager, run as one of the session's units, or holding one of the
// session's bus names.
bool holds(const Facts& facts);

} // namespace SessionProgram

} // namespace varnelle
