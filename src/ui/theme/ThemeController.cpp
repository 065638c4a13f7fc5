#include "ui/theme/ThemeController.h"

#include "core/settings/DesktopPreferences.h"
#include "ui/theme/ThemeHost.h"

#include "core/settings/UserDefaults.h"

#include <QApplication>
#include <QToolTip>

#include <algorithm>

namespace varnelle {

ThemeController::ThemeController(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults))
{
    if (!m_defaults)
        m_defaults = UserDefaults::inMemory();
    // A value of another type reads as absent, and so falls back like an unknown text.
    if (const auto stored = m_defaults->string(storageKey))
        m_theme = appThemeFromRaw(*stored).value_or(defaultTheme);
    applyAppearance();
    applyApplicationPalette();
}

void ThemeController::select(AppTheme theme)
{
    if (theme == m_theme)
        return;
    m_theme = theme;
    emit themeChanged(theme);
    m_defaults->setString(storageKey, rawValue(theme));
    applyAppearance();
    pushColors();
}

std::optional<ColorScheme> ThemeController::preferredColorScheme() const
{
    return varnelle::preferredColorScheme(m_theme);
}

ColorScheme ThemeController::resolvedScheme(ColorScheme system) const
{
    return preferredColorScheme().value_or(system);
}

void ThemeController::followDesktop(DesktopPreferencesSource* desktop)
{
    if (!desktop)
        return;
    const auto update = [this, desktop] {
        setSystemScheme(desktop->current().colorScheme.value_or(ColorScheme::light));
    };
    connect(desktop, &DesktopPreferencesSource::changed, this, update);
    update();
}

void ThemeController::setSystemScheme(ColorScheme scheme)
{
    if (scheme == m_systemScheme)
        return;
    const ThemeColors before = currentColors();
    m_systemScheme = scheme;
    if (!(currentColors() == before))
        pushColors();
}

void ThemeController::attach(ThemeHost* host)
{
    if (!host)
        return;
    std::erase_if(m_hosts, [host](const QPointer<ThemeHost>& h) { return !h || h == host; });
    m_hosts.emplace_back(host);
    host->setColors(currentColors());
}

void ThemeController::detach(ThemeHost* host)
{
    std::erase_if(m_hosts, [host](const QPointer<ThemeHost>& h) { return !h || h == host; });
}

std::size_t ThemeController::attachedCount() const
{
    return static_cast<std::size_t>(std::count_if(
        m_hosts.begin(), m_hosts.end(), [](const QPointer<ThemeHost>& h) { return !h.isNull(); }));
}

void ThemeController::applyAppearance()
{
    // Our windows draw from the palette alone; what remains application-wide is the scheme
    // forced on everything else (dialogs the desktop draws), recorded here for the shell.
    m_appliedAppearance = preferredColorScheme();
}

void ThemeController::applyApplicationPalette()
{
    // Windows Qt makes on its own (message boxes, menus, tooltips) have no theme host: they
    // take the application's palette, so it is the theme's too.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QPalette palette = ThemeHost::qtPalette(currentColors());
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
}

void ThemeController::pushColors()
{
    std::erase_if(m_hosts, [](const QPointer<ThemeHost>& h) { return !h; });
    const auto hosts = m_hosts; // a host may go while the others repaint
    for (const auto& host : hosts)
        if (host)
            host->setColors(currentColors());
    applyApplicationPalette();
    emit colorsChanged();
}

} // namespace varnelle
