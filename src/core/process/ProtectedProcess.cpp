#include "core/process/ProtectedProcess.h"

#include "core/settings/AppConfig.h"

#include <algorithm>
#include <array>

namespace varnelle::ProtectedProcess {

const std::unordered_set<std::string_view>& names()
{
    static const std::unordered_set<std::string_view> set{
        // The macOS session's own daemons.
        "kernel_task", "launchd", "logd", "WindowServer", "loginwindow", "SystemUIServer", "Dock",
        "Finder", "coreaudiod", "configd", "opendirectoryd", "securityd", "trustd", "syslogd",
        "notifyd", "distnoted", "powerd", "hidd", "runningboardd", "diskarbitrationd",
        "launchservicesd", "cfprefsd", "UserEventAgent", "universalaccessd", "systemstats", "mds",
        "mds_stores", "backupd", "nsurlsessiond", "amfid", "watchdogd",
        // The Linux session: init, display servers and shells, the buses, sound, networking,
        // authorisation, login managers.
        "kthreadd", "systemd", "init", "systemd-logind", "systemd-journald", "systemd-udevd",
        "systemd-resolved", "Xorg", "Xwayland", "gnome-shell", "gnome-session-binary",
        "kwin_wayland", "kwin_x11", "plasmashell", "ksmserver", "dbus-daemon", "dbus-broker",
        "pipewire", "pipewire-pulse", "wireplumber", "pulseaudio", "NetworkManager", "polkitd",
        "gdm", "gdm-session-worker", "sddm", "xdg-desktop-portal",
        // Session managers, compositors and window managers of the other desktops, and the
        // greeters and display managers that start them.
        "gnome-session-init-worker", "gnome-shell-calendar-server", "mutter", "kwin",
        "startplasma-wayland", "startplasma-x11", "plasma_session", "xfce4-session", "xfwm4",
        "xfce4-panel", "xfdesktop", "cinnamon-session", "cinnamon", "cinnamon-session-binary",
        "muffin", "mate-session", "marco", "mate-panel", "lxqt-session", "lxsession", "openbox",
        "lxpanel", "budgie-wm", "budgie-panel", "sway", "swaybg", "Hyprland", "weston", "labwc",
        "wayfire", "river", "niri", "cage", "gamescope", "enlightenment", "i3", "bspwm", "awesome",
        "dwm", "fluxbox", "icewm", "X", "lightdm", "gdm3", "xdm", "lxdm", "greetd", "ly",
        "gnome-session-service",
        // Display servers of their own (nested, virtual, remote) and what starts an X session:
        // ending one closes every window drawn on it.
        "Xvfb", "Xephyr", "Xnest", "Xvnc", "Xtigervnc", "Xdummy", "xinit", "startx", "startxfce4",
        "startlxqt", "startlxde", "dbus-run-session",
        // Compositor wrappers and session helpers: ending one ends or cripples the session.
        "kwin_wayland_wrapper", "gnome-session-ctl", "(sd-pam)", "at-spi-bus-launcher",
        "at-spi2-registryd", "xdg-document-portal", "xdg-permission-store",
        "xdg-desktop-portal-gnome", "xdg-desktop-portal-gtk", "xdg-desktop-portal-kde",
        "xdg-desktop-portal-wlr", "xdg-desktop-portal-hyprland", "waybar", "swaybar", "i3bar",
        "polybar", "swayidle", "hypridle", "xss-lock",
        // Screen lockers: ending one unlocks the screen.
        "swaylock", "hyprlock", "i3lock", "light-locker", "xscreensaver", "kscreenlocker_greet",
        // Agents that hold the person's keys and answer for their authority.
        "ssh-agent", "gpg-agent", "gnome-keyring-daemon", "kwalletd5", "kwalletd6",
        "polkit-gnome-authentication-agent-1", "polkit-kde-authentication-agent-1",
        "polkit-mate-authentication-agent-1", "lxpolkit", "xfce-polkit",
        // Lockers, idle watchers and screensavers of the other desktops: ending one turns
        // locking off.
        "gnome-screensaver", "mate-screensaver", "cinnamon-screensaver", "xfce4-screensaver",
        "xfce4-screensaver-dialog", "cinnamon-screensaver-pam-helper", "xsecurelock", "slock",
        "physlock", "xautolock", "xidlehook", "waylock", "gtklock", "lxlock", "budgie-screensaver",
        "kscreenlocker", "lxqt-powermanagement",
        // Desktop settings daemons and power managers: ending one drops keyboard layouts,
        // displays, themes, media keys or suspend on lid close.
        "gsd-xsettings", "gsd-media-keys", "gsd-power", "gsd-color", "gsd-keyboard",
        "gsd-a11y-settings", "gsd-housekeeping", "gsd-print-notifications", "gsd-rfkill",
        "gsd-screensaver-proxy", "gsd-sharing", "gsd-smartcard", "gsd-sound", "gsd-wacom",
        "gsd-datetime", "gsd-usb-protection", "gsd-disk-utility-notify", "gsd-printer",
        "mate-settings-daemon", "mate-power-manager", "csd-xsettings", "csd-media-keys",
        "csd-power", "csd-color", "csd-keyboard", "csd-a11y-settings", "csd-housekeeping",
        "csd-print-notifications", "csd-screensaver-proxy", "csd-settings-remap", "csd-automount",
        "csd-background", "csd-clipboard", "csd-wacom", "csd-xrandr", "cinnamon-settings-daemon",
        "xfsettingsd", "xfconfd", "xfce4-power-manager", "lxqt-config-daemon", "lxqt-globalkeysd",
        "lxqt-policykit-agent", "lxqt-runner", "lxqt-notificationd", "lxqt-panel", "pcmanfm-qt",
        "budgie-daemon", "budgie-polkit-dialog", "kded5", "kded6", "kglobalaccel5", "kglobalacceld",
        "org_kde_powerdevil", "powerdevil", "kactivitymanagerd", "ksmserver-logout", "kaccess",
        "xembedsniproxy", "gmenudbusmenuproxy", "xsettingsd", "gnome-flashback", "gnome-panel",
        "gnome-settings-daemon",
        // Panels, docks, desktops that draw icons and the file managers that do it for them.
        "mate-panel", "nemo-desktop", "caja", "pcmanfm", "xfce4-panel-plugin-wrapper",
        "wrapper-2.0", "wrapper-1.0", "plank", "lxqt-session", "latte-dock", "tint2",
        "nautilus-desktop", "desktop-icons-ng", "budgie-desktop",
        // Notification daemons: ending one loses every notification that follows.
        "xfce4-notifyd", "mate-notification-daemon", "notification-daemon", "dunst", "mako",
        "swaync", "fnott", "notify-osd",
        // Compositors and managers of tiling and stacking setups.
        "picom", "compton", "xcompmgr", "gnome-flashback-metacity", "metacity", "compiz", "xmonad",
        "herbstluftwm", "qtile", "spectrwm", "dwl", "leftwm", "sxhkd",
        // Network and status applets: ending one leaves the person without network controls.
        "nm-applet", "nm-tray", "blueman-applet", "volumeicon", "pasystray", "cbatticon",
        "mate-volume-control-status-icon", "plasma-nm", "xfce4-volumed-pulse",
        // Authentication agents of the other desktops.
        "polkit-gnome-authentication-agent", "cinnamon-polkit-agent", "xfce-polkit-agent",
        "polkit-agent-helper-1",
        // This application and its helper.
        "varnelle", "varnelle-helper"};
    return set;
}

const std::unordered_set<std::string_view>& bundleIDs()
{
    static const std::unordered_set<std::string_view> set{
        "com.apple.finder",      "com.apple.dock",         "com.apple.systemuiserver",
        "com.apple.loginwindow", "com.apple.WindowServer", "com.apple.controlcenter",
        AppConfig::bundleID};
    return set;
}

namespace {

// Families of helpers known by the start of their names, however many members a desktop
// installs: the virtual file system's daemons (gvfsd, gvfsd-trash, gvfsd-smb, gvfsd-mtp,
// gvfsd-fuse …) and volume monitors serve the file manager's network shares, its trash://
// and connected phones; ending one breaks them for the rest of the session.
constexpr std::array<std::string_view, 2> kFamilies{"gvfsd", "gvfs-"};

bool isListed(std::string_view name)
{
    if (names().count(name) > 0)
        return true;
    return std::any_of(kFamilies.begin(), kFamilies.end(),
                       [&](std::string_view family) { return name.starts_with(family); });
}

} // namespace

bool isProtected(std::string_view name, const std::optional<std::string>& bundleID,
                 std::optional<std::string_view> executable)
{
    if (bundleID && bundleIDs().count(*bundleID) > 0)
        return true;
    if (isListed(name))
        return true;
    if (executable) {
        // The link of a program replaced on disk since it started ends in " (deleted)".
        std::string_view program = *executable;
        constexpr std::string_view kDeleted = " (deleted)";
        if (program.ends_with(kDeleted))
            program.remove_suffix(kDeleted.size());
        if (const auto slash = program.rfind('/'); slash != std::string_view::npos)
            program.remove_prefix(slash + 1);
        if (!program.empty() && isListed(program))
            return true;
    }
    // The kernel keeps only the first 15 bytes of a process name, so a longer listed name
    // ("gnome-session-binary") arrives cut short and must still be recognised.
    constexpr std::size_t kKernelNameLength = 15;
    if (name.size() != kKernelNameLength)
        return false;
    for (auto listed : names())
        if (listed.size() > kKernelNameLength && listed.substr(0, kKernelNameLength) == name)
            return true;
    return false;
}

} // namespace varnelle::ProtectedProcess
