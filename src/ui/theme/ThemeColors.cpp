/*
 * Holds the dark and light palettes and answers the choices that depend on them. Each palette is
 * filled from hexadecimal texts on first request and then shared by reference for the rest of the
 * run. The member functions pick among a palette's own fields, except that the gradient behind
 * accent surfaces has its own pair of colours when the palette is dark.
 */
#include "ui/theme/ThemeColors.h"

#include "ui/theme/HexColor.h"

namespace varnelle {

namespace {

// Every colour text is drawn in reads at 4.5:1 or better on every background of its palette
// (the page, the gradient's stops, panels and surfaces); the test holds the whole table.
ThemeColors makeDark()
{
    // The colours start out invalid, so a field added to the struct must be set here and in
    // makeLight().
    ThemeColors c;
    c.bg = colorFromHex("#160A29");
    c.bgGradientTop = colorFromHex("#1E0B38");
    c.bgGradientMid = colorFromHex("#2A1150");
    c.bgGradientBot = colorFromHex("#3B1659");
    c.panel = colorFromHex("#241141");
    c.surface = colorFromHex("#2E1A52");
    c.surfaceHover = colorFromHex("#382060");
    c.border = colorFromHex("#42286E");
    c.borderStrong = colorFromHex("#5A3A8C");
    c.fg = colorFromHex("#F5F0FF");
    c.muted = colorFromHex("#B9A8D6");
    c.faint = colorFromHex("#9D8FB6");
    c.accent = colorFromHex("#A855F7");
    c.accentHover = colorFromHex("#B975F9");
    c.accentText = colorFromHex("#C9A4FB");
    // The last six digits repeat accent, as they do in accentRing; glow repeats accent2 and
    // liveSoft repeats live. They are separate texts, so a change of the base colour has to be
    // made in each.
    c.accentSoft = colorFromHex("#29A855F7");
    c.accentRing = colorFromHex("#80A855F7");
    c.onAccent = colorFromHex("#FFFFFF");
    c.accent2 = colorFromHex("#D946EF");
    c.accent2Hover = colorFromHex("#E15FF2");
    c.glow = colorFromHex("#66D946EF");
    c.live = colorFromHex("#FF5C7A");
    c.liveSoft = colorFromHex("#29FF5C7A");
    c.success = colorFromHex("#34D399");
    c.warn = colorFromHex("#FBBF24");
    c.info = colorFromHex("#60A5FA");
    // The three status colours equal success, warn and live in both palettes, but are written out
    // again and don't follow a change there.
    c.statusHealthy = colorFromHex("#34D399");
    c.statusAttention = colorFromHex("#FBBF24");
    c.statusCritical = colorFromHex("#FF5C7A");
    c.isDark = true;
    return c;
}

ThemeColors makeLight()
{
    ThemeColors c;
    c.bg = colorFromHex("#FAF7FF");
    c.bgGradientTop = colorFromHex("#F3ECFF");
    c.bgGradientMid = colorFromHex("#FBF5FF");
    c.bgGradientBot = colorFromHex("#FFF0FB");
    c.panel = colorFromHex("#FFFFFF");
    c.surface = colorFromHex("#F3EEFB");
    c.surfaceHover = colorFromHex("#EAE2F7");
    c.border = colorFromHex("#E5DAF6");
    c.borderStrong = colorFromHex("#D2C2EC");
    c.fg = colorFromHex("#1E1232");
    c.muted = colorFromHex("#5B4B72");
    c.faint = colorFromHex("#6F5D8C");
    c.accent = colorFromHex("#7C3AED");
    c.accentHover = colorFromHex("#6D28D9");
    c.accentText = colorFromHex("#6D28D9");
    c.accentSoft = colorFromHex("#1A7C3AED");
    c.accentRing = colorFromHex("#597C3AED");
    c.onAccent = colorFromHex("#FFFFFF");
    c.accent2 = colorFromHex("#C026D3");
    c.accent2Hover = colorFromHex("#A21CAF");
    c.glow = colorFromHex("#33C026D3");
    c.live = colorFromHex("#D11B42");
    c.liveSoft = colorFromHex("#1AE11D48");
    c.success = colorFromHex("#047B56");
    c.warn = colorFromHex("#A35905");
    c.info = colorFromHex("#2562E9");
    c.statusHealthy = colorFromHex("#047B56");
    c.statusAttention = colorFromHex("#A35905");
    c.statusCritical = colorFromHex("#D11B42");
    // Must be set, because the struct's default is true and onAccentSafeGradient() chooses by this
    // flag.
    c.isDark = false;
    return c;
}

} // namespace

const ThemeColors& ThemeColors::dark()
{
    // A local static is initialised once, even when several threads arrive together.
    static const ThemeColors palette = makeDark();
    return palette;
}

const ThemeColors& ThemeColors::light()
{
    static const ThemeColors palette = makeLight();
    return palette;
}

// Critical leaves the switch and shares the final return, so a value outside the three would also
// show as critical. The reference points into this palette and is valid only as long as it is.
const QColor& ThemeColors::status(HealthStatus status) const
{
    switch (status) {
    case HealthStatus::healthy:
        return statusHealthy;
    case HealthStatus::attention:
        return statusAttention;
    case HealthStatus::critical:
        break;
    }
    return statusCritical;
}

// Returned by value because the dark pair is stored in no field; changing the dark accent leaves
// it as it is.
std::array<QColor, 2> ThemeColors::onAccentSafeGradient() const
{
    if (isDark)
        return {colorFromHex("#9B3CF6"), colorFromHex("#C113DB")};
    return {accent, accent2};
}

const QColor& ThemeColors::rotation(int position) const
{
    const QColor* const colors[6] = {&accent, &accent2, &info, &success, &warn, &live};
    // The remainder keeps the sign of a negative position, so 6 is added and the remainder taken
    // again: -1 gives -1, then 5, which is live; 7 gives 1, which is accent2.
    return *colors[((position % 6) + 6) % 6];
}

} // namespace varnelle
