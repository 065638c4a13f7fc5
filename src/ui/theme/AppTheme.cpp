/*
 * Maps themes to palettes and to and from JSON strings, using kAppThemes for the raw names.
 */
#include "ui/theme/AppTheme.h"

#include "core/base/Errors.h"

#include <nlohmann/json.hpp>

namespace varnelle {

// info() indexes the table by enum value, so a misplaced entry would return another theme's data;
// this stops the build.
static_assert([] {
    for (std::size_t i = 0; i < kAppThemes.size(); ++i)
        if (static_cast<std::size_t>(kAppThemes[i].value) != i)
            return false;
    return true;
}(), "kAppThemes must list the themes in declaration order");

std::optional<AppTheme> appThemeFromRaw(std::string_view raw)
{
    for (const auto& entry : kAppThemes)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

const ThemeColors& colors(AppTheme theme, ColorScheme scheme)
{
    switch (theme) {
    case AppTheme::dark:
        return ThemeColors::dark();
    case AppTheme::light:
        return ThemeColors::light();
    case AppTheme::automatic:
        break;
    }
    return scheme == ColorScheme::dark ? ThemeColors::dark() : ThemeColors::light();
}

void to_json(nlohmann::json& j, AppTheme theme)
{
    j = std::string(rawValue(theme));
}

void from_json(const nlohmann::json& j, AppTheme& theme)
{
    // Checked first because get_ref on another type would throw the JSON library's own error, not
    // DecodingError.
    if (!j.is_string())
        throw DecodingError("a theme must be a string");
    const auto parsed = appThemeFromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError("unknown theme: " + j.get<std::string>());
    // Assigned only after both checks, so a failed decode leaves theme unchanged.
    theme = *parsed;
}

} // namespace varnelle
