/*
 * Follows a theme choice from stored text through ThemeController to the palette of an attached
 * ThemeHost, and desktop settings from their raw form into DesktopPreferences. The two halves are
 * not joined here: controller tests pass the system scheme in by hand. Each controller test works
 * on its own in-memory settings, so no choice carries over from one test to the next.
 */
#include "platform/DesktopSettings.h"
#include "ui/theme/ThemeController.h"
#include "ui/theme/ThemeHost.h"

#include "core/base/Errors.h"
#include "core/settings/UserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDBusVariant>
#include <QSignalSpy>
#include <QWidget>

namespace varnelle {
namespace {

TEST(ThemeControllerTest, ReadsTheStoredChoiceAndFallsBackToAuto)
{
    // An empty stored value stands for a key that was never written. An empty appearance means
    // nothing is forced, which is expected wherever the theme ends up as auto, unrecognised texts
    // included.
    const struct {
        std::optional<std::string> stored;
        AppTheme expected;
        std::optional<ColorScheme> appearance;
    } cases[] = {
        {std::nullopt, AppTheme::automatic, std::nullopt},
        {"light", AppTheme::light, ColorScheme::light},
        {"dark", AppTheme::dark, ColorScheme::dark},
        {"auto", AppTheme::automatic, std::nullopt},
        {"Dark", AppTheme::automatic, std::nullopt},
        {"sepia", AppTheme::automatic, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<nothing>"));
        auto defaults = UserDefaults::inMemory();
        // The key stays unwritten in the first case, so the last check of the loop also shows that
        // building a controller does not store a default.
        if (c.stored)
            defaults->setString(ThemeController::storageKey, *c.stored);
        // Built after the value is stored, since the choice is expected to be in place right after
        // construction.
        ThemeController controller(defaults);
        EXPECT_EQ(controller.theme(), c.expected);
        EXPECT_EQ(controller.appliedAppearance(), c.appearance);
        EXPECT_EQ(controller.preferredColorScheme(), c.appearance);
        // An unrecognised text stays until another theme is chosen.
        EXPECT_EQ(defaults->string(ThemeController::storageKey), c.stored);
    }
}

TEST(ThemeControllerTest, AStoredValueOfAnotherTypeReadsAsAuto)
{
    auto defaults = UserDefaults::inMemory();
    // The key exists but holds no text, which must count as no choice.
    defaults->setBool(ThemeController::storageKey, true);
    ThemeController controller(defaults);
    EXPECT_EQ(controller.theme(), AppTheme::automatic);
}

TEST(ThemeControllerTest, SelectStoresPublishesAndAppliesOnlyOnAChange)
{
    auto defaults = UserDefaults::inMemory();
    // An unrecognised text makes a needless write visible: the theme reads as auto, and storing it
    // again would replace "sepia" with "auto".
    defaults->setString(ThemeController::storageKey, "sepia");
    ThemeController controller(defaults);
    // Both spies start after construction, so they count only what select() causes.
    QSignalSpy themeSpy(&controller, &ThemeController::themeChanged);
    QSignalSpy storeSpy(defaults.get(), &UserDefaults::changed);

    controller.select(AppTheme::automatic); // already auto: nothing written or said
    EXPECT_EQ(themeSpy.count(), 0);
    EXPECT_EQ(storeSpy.count(), 0);
    EXPECT_EQ(defaults->string(ThemeController::storageKey), "sepia");

    controller.select(AppTheme::dark);
    EXPECT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(storeSpy.count(), 1);
    EXPECT_EQ(defaults->string(ThemeController::storageKey), "dark");
    EXPECT_EQ(controller.appliedAppearance(), ColorScheme::dark);

    // Going back to auto writes the text "auto"; the key is not removed.
    controller.select(AppTheme::automatic);
    EXPECT_EQ(defaults->string(ThemeController::storageKey), "auto");
    EXPECT_EQ(controller.appliedAppearance(), std::nullopt);

    // A new controller on the same settings picks the choice up again.
    controller.select(AppTheme::light);
    // The first controller is still alive, so the second can have the choice only from the
    // settings they share.
    ThemeController again(defaults);
    EXPECT_EQ(again.theme(), AppTheme::light);
}

// Under auto the scheme passed in comes back unchanged. Once dark is chosen the argument no longer
// matters, and passing light gives the dark palette.
TEST(ThemeControllerTest, SchemesAndPalettesFollowTheChoice)
{
    ThemeController controller(UserDefaults::inMemory());
    EXPECT_EQ(controller.resolvedScheme(ColorScheme::dark), ColorScheme::dark);
    EXPECT_EQ(controller.resolvedScheme(ColorScheme::light), ColorScheme::light);
    EXPECT_EQ(controller.colors(ColorScheme::dark), ThemeColors::dark());
    EXPECT_EQ(controller.colors(ColorScheme::light), ThemeColors::light());

    controller.select(AppTheme::dark);
    EXPECT_EQ(controller.resolvedScheme(ColorScheme::light), ColorScheme::dark);
    EXPECT_EQ(controller.colors(ColorScheme::light), ThemeColors::dark());
}

TEST(ThemeControllerTest, AutoFollowsTheDesktopSchemeIntoAnAttachedHost)
{
    ThemeController controller(UserDefaults::inMemory());
    QWidget root;
    ThemeHost* host = ThemeHost::install(&root);
    // Attaching hands the host its colours at once; the next check needs no signal or scheme
    // change first.
    controller.attach(host);
    EXPECT_EQ(host->colors(), ThemeColors::light()); // no desktop preference: light

    QSignalSpy colorsSpy(&controller, &ThemeController::colorsChanged);
    // The host is updated before this call returns, as no event loop runs between it and the
    // check.
    controller.setSystemScheme(ColorScheme::dark);
    EXPECT_EQ(host->colors(), ThemeColors::dark());
    EXPECT_EQ(colorsSpy.count(), 1);

    // A forced theme ignores the desktop.
    controller.select(AppTheme::light);
    EXPECT_EQ(host->colors(), ThemeColors::light());
    // Choosing light may itself have been signalled, so the checks below compare with the count
    // taken here instead of a fixed number.
    const int before = static_cast<int>(colorsSpy.count());
    // The scheme was dark, so both calls bring a real change, light and then dark again. Neither
    // may be signalled while light is forced.
    controller.setSystemScheme(ColorScheme::light);
    controller.setSystemScheme(ColorScheme::dark);
    EXPECT_EQ(colorsSpy.count(), before);
    EXPECT_EQ(host->colors(), ThemeColors::light());
}

// Decoding is stricter than reading the stored choice: "Light" or a number throws DecodingError,
// where the controller would fall back to auto.
TEST(ThemeControllerTest, AppThemeCodesAsItsRawValue)
{
    EXPECT_EQ(nlohmann::json(AppTheme::automatic), "auto");
    EXPECT_EQ(nlohmann::json("light").get<AppTheme>(), AppTheme::light);
    EXPECT_THROW(nlohmann::json("Light").get<AppTheme>(), DecodingError);
    EXPECT_THROW(nlohmann::json(3).get<AppTheme>(), DecodingError);
}

TEST(DesktopSettingsTest, PortalSettingsMapToPreferences)
{
    // One object is reused throughout, so a check often relies on the step before having left the
    // opposite value.
    DesktopPreferences prefs;
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    // The result tells whether the setting was recognised. For color-scheme, 1 means dark, 2
    // light, and 0 clears the preference.
    EXPECT_TRUE(DesktopSettings::applyPortalSetting(prefs, appearance, "color-scheme", 1u));
    EXPECT_EQ(prefs.colorScheme, ColorScheme::dark);
    DesktopSettings::applyPortalSetting(prefs, appearance, "color-scheme", 2u);
    EXPECT_EQ(prefs.colorScheme, ColorScheme::light);
    DesktopSettings::applyPortalSetting(prefs, appearance, "color-scheme", 0u);
    EXPECT_EQ(prefs.colorScheme, std::nullopt);
    // Answers arrive wrapped in variants.
    DesktopSettings::applyPortalSetting(
        prefs, appearance, "color-scheme",
        QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))));
    // The 1 was wrapped twice, so unwrapping one layer is not enough. The preference was empty
    // before, so dark can only come from this answer.
    EXPECT_EQ(prefs.colorScheme, ColorScheme::dark);

    // The meaning is reversed: animations switched off set reduceMotion, and switched on they
    // clear it.
    DesktopSettings::applyPortalSetting(prefs, "org.gnome.desktop.interface", "enable-animations",
                                        false);
    EXPECT_TRUE(prefs.reduceMotion);
    DesktopSettings::applyPortalSetting(prefs, "org.gnome.desktop.interface", "enable-animations",
                                        true);
    EXPECT_FALSE(prefs.reduceMotion);
    // A duration factor of zero counts as no animation. reduceMotion was cleared just before, so
    // this call has to set it.
    DesktopSettings::applyPortalSetting(prefs, "org.kde.kdeglobals.KDE", "AnimationDurationFactor",
                                        0.0);
    EXPECT_TRUE(prefs.reduceMotion);
    DesktopSettings::applyPortalSetting(prefs, appearance, "contrast", 1u);
    EXPECT_TRUE(prefs.reduceTransparency);
    // A known namespace is not enough: a key that is not handled returns false.
    EXPECT_FALSE(DesktopSettings::applyPortalSetting(prefs, appearance, "accent-color", 1u));
}

TEST(DesktopSettingsTest, GnomeAndKdeFallbacks)
{
    // The values are text with single quotes round strings and a line break at the end, and both
    // must be ignored. The last value comes without a line break and has to work as well.
    DesktopPreferences prefs;
    DesktopSettings::applyGSettings(prefs, "org.gnome.desktop.interface", "color-scheme",
                                    "'prefer-dark'\n");
    EXPECT_EQ(prefs.colorScheme, ColorScheme::dark);
    DesktopSettings::applyGSettings(prefs, "org.gnome.desktop.interface", "color-scheme",
                                    "'default'\n");
    // 'default' does not merely leave the value alone; it clears the dark set above.
    EXPECT_EQ(prefs.colorScheme, std::nullopt);
    DesktopSettings::applyGSettings(prefs, "org.gnome.desktop.interface", "enable-animations",
                                    "false\n");
    EXPECT_TRUE(prefs.reduceMotion);
    DesktopSettings::applyGSettings(prefs, "org.gnome.desktop.a11y.interface", "high-contrast",
                                    "true");
    EXPECT_TRUE(prefs.reduceTransparency);

    // A fresh object, so nothing set by the GNOME values can satisfy the KDE checks.
    DesktopPreferences kde;
    DesktopSettings::applyKdeGlobals(kde, "[General]\nColorScheme=BreezeDark\n\n[KDE]\n"
                                          "AnimationDurationFactor=0\n");
    EXPECT_EQ(kde.colorScheme, ColorScheme::dark);
    EXPECT_TRUE(kde.reduceMotion);
    // Applied to the same object with the sections in the other order, so the new values must
    // replace the old. A factor of 0.5 still animates, so reduceMotion is cleared again.
    DesktopSettings::applyKdeGlobals(kde, "[KDE]\nAnimationDurationFactor=0.5\n[General]\n"
                                          "ColorScheme=BreezeLight\n");
    EXPECT_EQ(kde.colorScheme, ColorScheme::light);
    EXPECT_FALSE(kde.reduceMotion);
}

} // namespace
} // namespace varnelle
