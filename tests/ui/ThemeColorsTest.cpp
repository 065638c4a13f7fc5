/*
 * Checks the colour layer from hex text up to widgets: how texts become colours, which values both
 * palettes hold, how a widget finds its palette, and whether text stays readable on its
 * backgrounds. Expected palette values are written out as hex text and compared through hexOf, so
 * a mismatch prints a colour that can be read. The contrast tests read the palettes directly, not
 * the table of expected values, so a changed colour has to suit both its table entry and the
 * contrast loops.
 */
#include "ui/theme/ThemeColors.h"
#include "ui/controls/SidebarItem.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/ColorContrast.h"
#include "ui/theme/HexColor.h"
#include "ui/theme/ThemeHost.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace varnelle {
namespace {

// Channels are listed red, green, blue, alpha, although an eight-digit text carries alpha first:
// "#29A855F7" is expected as A8, 55, F7, 29.
struct HexCase {
    const char* text;
    int r, g, b, a;
};

// The cases show two stages. White space at the ends and one leading "#" are dropped, and the
// characters left are counted: any count other than six or eight gives magenta. The digits are
// then read up to the first character that is not one, and the number sits at the low end.
// "12ZZ45" passes the count with six characters, reads as 0x12 and so lands in blue, with red and
// green at 0.
TEST(HexColorTest, ReadsSixAndEightDigitTextsAndFallsBackOnOtherLengths)
{
    const HexCase cases[] = {
        {"#A855F7", 0xA8, 0x55, 0xF7, 255},
        {"A855F7", 0xA8, 0x55, 0xF7, 255},
        {" \t#A855F7 \n", 0xA8, 0x55, 0xF7, 255},
        {"#29A855F7", 0xA8, 0x55, 0xF7, 0x29}, // alpha first
        {"#80a855f7", 0xA8, 0x55, 0xF7, 0x80}, // lower case digits
        {"#ABC", 255, 0, 255, 255},            // three characters: magenta
        {"", 255, 0, 255, 255},
        {"#", 255, 0, 255, 255},
        {"#1234567", 255, 0, 255, 255},             // seven characters
        {"##A855F7", 255, 0, 255, 255},             // only one "#" is dropped: 7 characters
        {"#GGGGGG", 0, 0, 0, 255},                  // six characters, no digit read: black
        {"#12ZZ45", 0, 0, 0x12, 255},               // digits stop after two characters
        {"#FFZZ45FF", 0, 0, 0xFF, 0},               // eight characters, value 0xFF: blue, clear
        {"#A855F7\xc2\xa0", 0xA8, 0x55, 0xF7, 255}, // a no-break space is white space too
        {"#\xc3\xa9"
         "23456",
         0, 0, 0, 255}, // "é23456" is six characters, no digit
        {"#1\xcc\x81"
         "23456",
         0, 0, 0x01, 255}, // a combining accent joins its letter
    };
    for (const auto& c : cases) {
        // Several cases expect the same colour, so the text itself has to appear in a failure to
        // tell them apart.
        SCOPED_TRACE(c.text);
        const QColor color = colorFromHex(c.text);
        EXPECT_EQ(color.red(), c.r);
        EXPECT_EQ(color.green(), c.g);
        EXPECT_EQ(color.blue(), c.b);
        EXPECT_EQ(color.alpha(), c.a);
    }
}

// QColor(255, 0, 255) is opaque by default, so this comparison covers alpha as well.
TEST(HexColorTest, ScansLikeAHexScannerOnOverlongRuns)
{
    // Seventeen digits overflow 64 bits; the count (not the value) picks the fallback.
    EXPECT_EQ(colorFromHex("#FFFFFFFFFFFFFFFFF"), QColor(255, 0, 255));
}

using Field = QColor ThemeColors::*;
// The pointer to member lets one row check the same field in both palettes. A member pointer
// prints nothing readable, which is why the name stands beside it.
struct PaletteRow {
    const char* name;
    Field field;
    // Both texts must match the output of hexOf letter for letter: no "#", upper case, and alpha
    // in front unless the colour is opaque.
    const char* dark;
    const char* light;
};

// The values are repeated here by hand, so changing a palette colour means changing its row too.
// The status rows hold the same values as success, warn and live, and are checked separately
// because they are fields of their own.
const PaletteRow kRows[] = {
    {"bg", &ThemeColors::bg, "160A29", "FAF7FF"},
    {"bgGradientTop", &ThemeColors::bgGradientTop, "1E0B38", "F3ECFF"},
    {"bgGradientMid", &ThemeColors::bgGradientMid, "2A1150", "FBF5FF"},
    {"bgGradientBot", &ThemeColors::bgGradientBot, "3B1659", "FFF0FB"},
    {"panel", &ThemeColors::panel, "241141", "FFFFFF"},
    {"surface", &ThemeColors::surface, "2E1A52", "F3EEFB"},
    {"surfaceHover", &ThemeColors::surfaceHover, "382060", "EAE2F7"},
    {"border", &ThemeColors::border, "42286E", "E5DAF6"},
    {"borderStrong", &ThemeColors::borderStrong, "5A3A8C", "D2C2EC"},
    {"fg", &ThemeColors::fg, "F5F0FF", "1E1232"},
    {"muted", &ThemeColors::muted, "B9A8D6", "5B4B72"},
    {"faint", &ThemeColors::faint, "9D8FB6", "6F5D8C"},
    {"accent", &ThemeColors::accent, "A855F7", "7C3AED"},
    {"accentHover", &ThemeColors::accentHover, "B975F9", "6D28D9"},
    {"accentText", &ThemeColors::accentText, "C9A4FB", "6D28D9"},
    {"accentSoft", &ThemeColors::accentSoft, "29A855F7", "1A7C3AED"},
    {"accentRing", &ThemeColors::accentRing, "80A855F7", "597C3AED"},
    {"onAccent", &ThemeColors::onAccent, "FFFFFF", "FFFFFF"},
    {"accent2", &ThemeColors::accent2, "D946EF", "C026D3"},
    {"accent2Hover", &ThemeColors::accent2Hover, "E15FF2", "A21CAF"},
    {"glow", &ThemeColors::glow, "66D946EF", "33C026D3"},
    {"live", &ThemeColors::live, "FF5C7A", "D11B42"},
    {"liveSoft", &ThemeColors::liveSoft, "29FF5C7A", "1AE11D48"},
    {"success", &ThemeColors::success, "34D399", "047B56"},
    {"warn", &ThemeColors::warn, "FBBF24", "A35905"},
    {"info", &ThemeColors::info, "60A5FA", "2562E9"},
    {"statusHealthy", &ThemeColors::statusHealthy, "34D399", "047B56"},
    {"statusAttention", &ThemeColors::statusAttention, "FBBF24", "A35905"},
    {"statusCritical", &ThemeColors::statusCritical, "FF5C7A", "D11B42"},
};

// AARRGGBB (or opaque RRGGBB) as the palette tables write them.
std::string hexOf(const QColor& c)
{
    // Room for the longest result, eight digits and the closing zero.
    char buf[16];
    // Alpha 255 is left out, so accent gives "A855F7" while accentSoft, with alpha 0x29, gives
    // "29A855F7". A translucent colour that became opaque would therefore differ from its row in
    // length as well.
    if (c.alpha() == 255)
        std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.red(), c.green(), c.blue());
    else
        std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", c.alpha(), c.red(), c.green(), c.blue());
    return buf;
}

// The last check compares rgb(), which ignores alpha, so the differing transparency of liveSoft
// and live cannot satisfy it: E11D48 against D11B42 differs in the colour itself.
TEST(ThemeColorsTest, BothPalettesHoldExactlyTheirTwentyNineColours)
{
    // Stops the build when a row is dropped or added without changing the count. It counts rows,
    // not fields, so a colour added to ThemeColors needs a row here to be checked.
    static_assert(std::size(kRows) == 29);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hexOf(ThemeColors::dark().*row.field), row.dark);
        EXPECT_EQ(hexOf(ThemeColors::light().*row.field), row.light);
    }
    // isDark is not a colour and has no row, so it is checked on its own.
    EXPECT_TRUE(ThemeColors::dark().isDark);
    EXPECT_FALSE(ThemeColors::light().isDark);
    // The light liveSoft is its own red, not the light live.
    EXPECT_NE(ThemeColors::light().liveSoft.rgb(), ThemeColors::light().live.rgb());
}

TEST(ThemeColorsTest, StatusColoursAndTheSafeGradient)
{
    const struct {
        HealthStatus status;
        const char* dark;
        const char* light;
    } statuses[] = {{HealthStatus::healthy, "34D399", "047B56"},
                    {HealthStatus::attention, "FBBF24", "A35905"},
                    {HealthStatus::critical, "FF5C7A", "D11B42"}};
    // These are the values of the statusHealthy, statusAttention and statusCritical rows, so
    // status() has to map each state to its matching field.
    for (const auto& s : statuses) {
        EXPECT_EQ(hexOf(ThemeColors::dark().status(s.status)), s.dark);
        EXPECT_EQ(hexOf(ThemeColors::light().status(s.status)), s.light);
    }
    // The dark stops are darker than accent and accent2 (9B3CF6 for A855F7, C113DB for D946EF),
    // because white labels have to stay readable on them. The light stops are accent and accent2
    // unchanged.
    const auto dark = ThemeColors::dark().onAccentSafeGradient();
    EXPECT_EQ(hexOf(dark[0]), "9B3CF6");
    EXPECT_EQ(hexOf(dark[1]), "C113DB");
    const auto light = ThemeColors::light().onAccentSafeGradient();
    EXPECT_EQ(hexOf(light[0]), "7C3AED");
    EXPECT_EQ(hexOf(light[1]), "C026D3");
}

// Indexes wrap at six in both directions: 6 returns to 0, and 11 and -1 both land on 5, which is
// live. In C++ -1 % 6 is -1, so a bare remainder would not get there.
TEST(ThemeColorsTest, TheRotationRunsThroughSixColoursEitherWay)
{
    const auto& light = ThemeColors::light();
    EXPECT_EQ(light.rotation(0), light.accent);
    EXPECT_EQ(light.rotation(2), light.info);
    EXPECT_EQ(light.rotation(6), light.accent);
    EXPECT_EQ(light.rotation(11), light.live);
    EXPECT_EQ(light.rotation(-1), light.live);
    EXPECT_EQ(ThemeColors::dark().rotation(1), ThemeColors::dark().accent2);
}

TEST(ThemeHostTest, WidgetsReadTheNearestHostAndDarkOutsideAny)
{
    // With no parent and no host installed, the lookup has nothing to find and ends at the dark
    // palette.
    QWidget loose;
    EXPECT_EQ(themeColors(&loose), ThemeColors::dark());

    QWidget root;
    auto* inner = new QWidget(&root);
    auto* leaf = new QWidget(inner);
    // The host sits two levels above leaf, so the lookup has to climb past inner, which has none
    // yet.
    ThemeHost::install(&root, ThemeColors::light());
    EXPECT_EQ(themeColors(leaf), ThemeColors::light());

    // A nested host wins for its subtree only.
    ThemeHost* nested = ThemeHost::install(inner, ThemeColors::dark());
    EXPECT_EQ(themeColors(leaf), ThemeColors::dark());
    EXPECT_EQ(themeColors(&root), ThemeColors::light());

    // Installing again updates the same host and says so once.
    int changes = 0;
    // Connected after the nested host was given its dark colours, so the count covers just the two
    // calls below.
    QObject::connect(nested, &ThemeHost::colorsChanged, [&] { ++changes; });
    // This call turns dark into light and is the one change counted; the next brings the same
    // palette again and must stay silent.
    EXPECT_EQ(ThemeHost::install(inner, ThemeColors::light()), nested);
    ThemeHost::install(inner, ThemeColors::light());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(themeColors(leaf), ThemeColors::light());
}

TEST(AppThemeTest, RawValuesAndColours)
{
    EXPECT_EQ(appThemeFromRaw("dark"), AppTheme::dark);
    EXPECT_EQ(appThemeFromRaw("light"), AppTheme::light);
    EXPECT_EQ(appThemeFromRaw("auto"), AppTheme::automatic);
    // Matching is exact: case and a leading space matter, and "automatic" is the enumerator's
    // name, not its raw value "auto".
    for (const char* bad : {"Dark", "sepia", "", "automatic", " dark"})
        EXPECT_EQ(appThemeFromRaw(bad), std::nullopt) << bad;

    EXPECT_EQ(label(AppTheme::automatic), "Auto");
    EXPECT_EQ(symbolName(AppTheme::light), "sun.max.fill");
    // No value means the theme forces nothing and leaves the choice to the system scheme.
    EXPECT_EQ(preferredColorScheme(AppTheme::automatic), std::nullopt);

    // The second argument is the system's scheme. The forced themes are given the opposite one, to
    // show that they ignore it.
    EXPECT_EQ(colors(AppTheme::dark, ColorScheme::light), ThemeColors::dark());
    EXPECT_EQ(colors(AppTheme::light, ColorScheme::dark), ThemeColors::light());
    EXPECT_EQ(colors(AppTheme::automatic, ColorScheme::dark), ThemeColors::dark());
    EXPECT_EQ(colors(AppTheme::automatic, ColorScheme::light), ThemeColors::light());
}

// Every colour text is drawn in, on every background of the same palette, reads at 4.5:1.
TEST(ThemeColorsTest, EveryTextColourReadsOnEveryBackground)
{
    using Field = QColor ThemeColors::*;
    const std::pair<const char*, Field> texts[] = {
        {"fg", &ThemeColors::fg},
        {"muted", &ThemeColors::muted},
        {"faint", &ThemeColors::faint},
        {"accentText", &ThemeColors::accentText},
        {"success", &ThemeColors::success},
        {"warn", &ThemeColors::warn},
        {"info", &ThemeColors::info},
        {"live", &ThemeColors::live},
        {"statusHealthy", &ThemeColors::statusHealthy},
        {"statusAttention", &ThemeColors::statusAttention},
        {"statusCritical", &ThemeColors::statusCritical},
    };
    const std::pair<const char*, Field> backgrounds[] = {
        {"bg", &ThemeColors::bg},
        {"bgGradientTop", &ThemeColors::bgGradientTop},
        {"bgGradientMid", &ThemeColors::bgGradientMid},
        {"bgGradientBot", &ThemeColors::bgGradientBot},
        {"panel", &ThemeColors::panel},
        {"surface", &ThemeColors::surface},
    };
    // Only these four are checked on surfaceHover; a status colour drawn on a hovered row would
    // need an entry here.
    const std::pair<const char*, Field> hoverTexts[] = {
        {"fg", &ThemeColors::fg},
        {"muted", &ThemeColors::muted},
        {"faint", &ThemeColors::faint},
        {"accentText", &ThemeColors::accentText},
    };
    for (const ThemeColors* palette : {&ThemeColors::dark(), &ThemeColors::light()}) {
        SCOPED_TRACE(palette->isDark ? "dark" : "light");
        // Eleven texts on six backgrounds make 66 pairs for each palette. EXPECT rather than
        // ASSERT lets one run report all the pairs that fall short.
        for (const auto& [textName, text] : texts)
            for (const auto& [backgroundName, background] : backgrounds)
                EXPECT_GE(contrastRatio(palette->*text, palette->*background), 4.5)
                    << textName << " on " << backgroundName;
        // A hovered row keeps its texts: names, figures, captions and links.
        for (const auto& [textName, text] : hoverTexts)
            EXPECT_GE(contrastRatio(palette->*text, palette->surfaceHover), 4.5)
                << textName << " on surfaceHover";
        // White labels on the accent fill of primary buttons.
        for (const QColor& fill : palette->onAccentSafeGradient())
            EXPECT_GE(contrastRatio(palette->onAccent, fill), 4.5) << "onAccent on " << hexOf(fill);
    }
}

// Labels drawn on a fill of their own: the fill as the reader sees it, laid on the panel the
// row stands on, keeps its label at 4.5:1 in both palettes.
TEST(ThemeColorsTest, EveryLabelReadsOnTheFillItIsDrawnOn)
{
    // Text and fill are functions of the palette, so one case serves both dark and light. They are
    // plain function pointers, so the lambdas given for them cannot capture.
    struct Case {
        const char* label;
        QColor (*text)(const ThemeColors&);
        QColor (*fill)(const ThemeColors&);
    };
    // The two flags of backgroundFill are selected, then hovered. Selected rows are measured with
    // accentText whether hovered or not, a merely hovered row with fg.
    const Case cases[] = {
        {"selected sidebar row", [](const ThemeColors& c) { return c.accentText; },
         [](const ThemeColors& c) { return SidebarItem::backgroundFill(c, true, false); }},
        {"selected and hovered sidebar row", [](const ThemeColors& c) { return c.accentText; },
         [](const ThemeColors& c) { return SidebarItem::backgroundFill(c, true, true); }},
        {"hovered sidebar row", [](const ThemeColors& c) { return c.fg; },
         [](const ThemeColors& c) { return SidebarItem::backgroundFill(c, false, true); }},
    };
    for (const ThemeColors* palette : {&ThemeColors::dark(), &ThemeColors::light()}) {
        SCOPED_TRACE(palette->isDark ? "dark" : "light");
        for (const auto& c : cases) {
            const QColor fill = c.fill(*palette);
            // A translucent fill fails here, yet the contrast is still measured, which is why the
            // fill is laid on the panel first.
            EXPECT_EQ(fill.alpha(), 255) << c.label << ": the glow under the glass would show";
            EXPECT_GE(contrastRatio(c.text(*palette), composited(fill, palette->panel)), 4.5)
                << c.label << ": " << hexOf(c.text(*palette)) << " on " << hexOf(fill);
        }
    }
}

} // namespace
} // namespace varnelle
