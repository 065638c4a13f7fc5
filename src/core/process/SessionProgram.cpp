/*
 * Decides whether a process belongs to the desktop session from three independent signs: a bus
 * name it owns, the name of its parent and its control group. holds combines them and calls
 * sessionManagers and inSessionUnits itself. The bus-name sign reaches it as a ready flag in
 * Facts, while isSessionBusName judges a single name. The answers rest only on the arguments and
 * fixed tables.
 */
#include "core/process/SessionProgram.h"

#include <array>

namespace varnelle::SessionProgram {

const std::unordered_set<std::string_view>& sessionManagers()
{
    // Built on the first call and then shared. The views point at string literals, so they stay
    // valid for the whole run. "cinnamon-sessio" is also a 15-byte cut, shared by both longer
    // cinnamon names.
    static const std::unordered_set<std::string_view> set{
        "gnome-session-binary", "gnome-session-b", // the kernel's 15-byte cut
        "gnome-session",        "ksmserver",        "plasma_session",          "xfce4-session",
        "mate-session",         "cinnamon-session", "cinnamon-session-binary", "cinnamon-sessio",
        "lxqt-session",         "lxsession",        "budgie-session",          "gnome-flashback"};
    return set;
}

bool inSessionUnits(std::string_view cgroup)
{
    // Only the user manager's units: the system's own slices are other users' business.
    if (cgroup.find("/user@") == std::string_view::npos)
        return false;
    if (cgroup.find("/session.slice/") != std::string_view::npos)
        return true;
    static constexpr std::array<std::string_view, 3> autostartUnits{
        "@autostart.service", "-autostart.service", "-autostart.scope"};
    for (const auto unit : autostartUnits) {
        const auto at = cgroup.find(unit);
        if (at != std::string_view::npos &&
            (at + unit.size() == cgroup.size() || cgroup[at + unit.size()] == '/'))
            return true;
    }
    return false;
}

bool isSessionBusName(std::string_view name)
{
    static constexpr std::array<std::string_view, 12> exact{
        "org.freedesktop.ScreenSaver",
        "org.freedesktop.Notifications",
        "org.kde.StatusNotifierWatcher",
        "org.freedesktop.StatusNotifierWatcher",
        "org.freedesktop.PowerManagement",
        "org.gnome.SessionManager",
        "org.xfce.SessionManager",
        "org.freedesktop.network-manager-applet",
        "org.kde.plasmashell",
        "org.kde.KWin",
        "org.gnome.Shell",
        "org.a11y.Bus"};
    for (const auto listed : exact)
        if (name == listed)
            return true;
    // Families: every screensaver, settings daemon and portal of every desktop.
    static constexpr std::array<std::string_view, 14> prefixes{"org.gnome.ScreenSaver",
                                                               "org.mate.ScreenSaver",
                                                               "org.cinnamon.ScreenSaver",
                                                               "org.xfce.ScreenSaver",
                                                               "org.gnome.SettingsDaemon",
                                                               "org.mate.SettingsDaemon",
                                                               "org.cinnamon.SettingsDaemon",
                                                               "org.xfce.Xfconf",
                                                               "org.xfce.Panel",
                                                               "org.xfce.PowerManager",
                                                               "org.freedesktop.impl.portal",
                                                               "org.lxqt.",
                                                               "org.budgie_desktop.",
                                                               "org.kde.ksmserver"};
    // A prefix without a final dot covers the name itself and longer ones, such as
    // "org.gnome.SettingsDaemon.Power". One ending in a dot, like "org.lxqt.", matches only names
    // below it.
    for (const auto prefix : prefixes)
        if (name.starts_with(prefix))
            return true;
    return false;
}

// One sign is enough. A parent name or control group that could not be read counts as no sign, so
// a process with nothing known is not held to be part of the session.
bool holds(const Facts& facts)
{
    if (facts.ownsSessionBusName)
        return true;
    if (facts.parentName && sessionManagers().count(*facts.parentName) > 0)
        return true;
    return facts.cgroup && inSessionUnits(*facts.cgroup);
}

} // namespace varnelle::SessionProgram
