#pragma once

#include "core/settings/ColorScheme.h"
#include "ui/theme/AppTheme.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace varnelle {

class DesktopPreferencesSource;
class UserDefaults;
class ThemeHost;

// Holds the person's theme choice, keeps it in the settings, and answers which palette and
// scheme the windows use. The choice lives in the settings (UserDefaults). In Auto the desktop's
// colour scheme decides. One per process, on the main thread.
class ThemeController : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view storageKey = "varnelle.appTheme";
    static constexpr AppTheme defaultTheme = AppTheme::automatic;

    // Reads the stored choice: exactly "dark", "light" or "auto", anything else is Auto (and
    // is left in the store until another theme is selected). Then applies the appearance.
    explicit ThemeController(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

    const std::shared_ptr<UserDefaults>& defaults() const { return m_defaults; }

    AppTheme theme() const { return m_theme; }
    // Stores and applies a different theme; the same theme again does nothing.
    void select(AppTheme theme);

    const ThemeColors& colors(ColorScheme scheme) const
    {
        return varnelle::colors(m_theme, scheme);
    }
    std::optional<ColorScheme> preferredColorScheme() const;
    ColorScheme resolvedScheme(ColorScheme system) const;

    // The desktop's scheme (light when the desktop states none); Auto follows its changes.
    void followDesktop(DesktopPreferencesSource* desktop);
    ColorScheme systemScheme() const { return m_systemScheme; }
    void setSystemScheme(ColorScheme scheme);

    // The palette windows draw with now. Every attached host (one per window) is kept in
    // step with it until it is destroyed or detached.
    const ThemeColors& currentColors() const { return colors(resolvedScheme(m_systemScheme)); }
    void attach(ThemeHost* host);
    void detach(ThemeHost* host);
    std::size_t attachedCount() const;

    // The application-wide appearance last applied: a forced scheme, or none to follow the
    // desktop. Set at creation and by every select().
    std::optional<ColorScheme> appliedAppearance() const { return m_appliedAppearance; }

signals:
    void themeChanged(varnelle::AppTheme theme);
    // The palette in force changed (a new theme, or the desktop switched under Auto).
    void colorsChanged();

private:
    void applyAppearance();
    void applyApplicationPalette();
    void pushColors();

    std::shared_ptr<UserDefaults> m_defaults;
    AppTheme m_theme = defaultTheme;
    ColorScheme m_systemScheme = ColorScheme::light;
    std::optional<ColorScheme> m_appliedAppearance;
    std::vector<QPointer<ThemeHost>> m_hosts;
};

} // namespace varnelle
