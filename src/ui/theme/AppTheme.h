#pragma once

#include "core/settings/ColorScheme.h"
#include "ui/theme/ThemeColors.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace varnelle {

// The person's choice of look: always dark, always light, or following the desktop.
enum class AppTheme { dark, light, automatic };

struct AppThemeInfo {
    AppTheme value;
    std::string_view rawValue;
    std::string_view label;
    std::string_view symbolName;
    std::optional<ColorScheme> preferredColorScheme;
};

inline constexpr std::array<AppThemeInfo, 3> kAppThemes{{
    {AppTheme::dark, "dark", "Dark", "moon.stars.fill", ColorScheme::dark},
    {AppTheme::light, "light", "Light", "sun.max.fill", ColorScheme::light},
    {AppTheme::automatic, "auto", "Auto", "circle.lefthalf.filled", std::nullopt},
}};

constexpr const AppThemeInfo& info(AppTheme theme)
{
    return kAppThemes[static_cast<std::size_t>(theme)];
}

constexpr std::string_view rawValue(AppTheme t) { return info(t).rawValue; }
constexpr std::string_view label(AppTheme t) { return info(t).label; }
constexpr std::string_view symbolName(AppTheme t) { return info(t).symbolName; }
constexpr std::optional<ColorScheme> preferredColorScheme(AppTheme t)
{
    return info(t).preferredColorScheme;
}

// Exactly "dark", "light" or "auto", case-sensitive; anything else is no theme.
std::optional<AppTheme> appThemeFromRaw(std::string_view raw);

// The palette for a theme under the desktop's scheme: auto follows the scheme.
const ThemeColors& colors(AppTheme theme, ColorScheme scheme);

void to_json(nlohmann::json& j, AppTheme theme);
void from_json(const nlohmann::json& j, AppTheme& theme);

} // namespace varnelle

template <>
struct std::hash<varnelle::AppTheme> {
    std::size_t operator()(varnelle::AppTheme t) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(t));
    }
};
