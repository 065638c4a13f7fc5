/*
 * Holds compile-time constants as plain numbers, light and dark pairs, and one row of values per
 * State. A State's number is its index in both kStateRawValues and kStateValues, so the enum and
 * those arrays must keep the same order. Text goes through stateFromRaw() to a State, and values()
 * then picks the row.
 */
#pragma once

// Generated design constants of the signature visuals (aurora, canvas, glass, orb, peel and
// sweep). Kept for the design pipeline; screens take their theme from ThemeColors and the
// tokens in DesignTokens.h, not from here.

#include "core/settings/ColorScheme.h"

#include <QColor>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnelle {

template <typename T> struct SignatureValue {
    T light;
    T dark;

    // Light comes first: auroraBlur{80, 96} gives 80 in light and 96 in dark.
    constexpr SignatureValue(T lightValue, T darkValue) : light(lightValue), dark(darkValue) {}
    constexpr T value(ColorScheme scheme) const
    {
        return scheme == ColorScheme::dark ? dark : light;
    }
    constexpr bool operator==(const SignatureValue&) const = default;
};

// Two 0xRRGGBB colours; the top byte is ignored.
struct SignatureColor {
    std::uint32_t light;
    std::uint32_t dark;

    constexpr SignatureColor(std::uint32_t lightValue, std::uint32_t darkValue)
        : light(lightValue), dark(darkValue)
    {
    }
    // An opaque sRGB colour.
    QColor color(ColorScheme scheme) const;
    // Compares the stored numbers whole, so 0x00FFFFFF and 0xFFFFFFFF are unequal although color()
    // draws both the same.
    constexpr bool operator==(const SignatureColor&) const = default;
};

namespace UtilitySignatureTokens {

enum class State { base, attention, clean, scanning, threat };

struct StateValues {
    double auroraDrift;
    double auroraOpacity;
    double auroraWashOpacity;
    SignatureColor orbLightHue;
    constexpr bool operator==(const StateValues&) const = default;
};

inline constexpr std::array<std::string_view, 5> kStateRawValues{"base", "attention", "clean",
                                                                 "scanning", "threat"};
// stateFromRaw() searches only what is listed here, so a State left out could not be read back
// from its text.
inline constexpr std::array<State, 5> allStates{State::base, State::attention, State::clean,
                                                State::scanning, State::threat};

constexpr std::string_view rawValue(State state)
{
    // The index is not checked, so the state must be one of the enumerators; State::clean is 2 and
    // gives "clean".
    return kStateRawValues[static_cast<std::size_t>(state)];
}

// Exact, case-sensitive.
constexpr std::optional<State> stateFromRaw(std::string_view raw)
{
    for (State s : allStates)
        if (rawValue(s) == raw)
            return s;
    // Text that matches no name, such as "Scanning" or an empty string, ends here.
    return std::nullopt;
}

inline constexpr double auroraBlobSize = 520;
inline constexpr SignatureValue<double> auroraBlur{80, 96};
inline constexpr double auroraDrift = 9;
inline constexpr SignatureValue<double> auroraOpacity{0.2, 0.32};
inline constexpr double auroraWashOpacity = 0;
inline constexpr double canvasAngle = 150;
inline constexpr double glassFarScale = 0.985;
inline constexpr double orbCastFade = 0.62;
inline constexpr SignatureValue<double> orbCastStrength{0.1, 0.22};
inline constexpr SignatureValue<double> orbHaloOpacity{0.38, 0.85};
inline constexpr double orbHaloSize = 180;
inline constexpr double orbRingFillStrength = 0.92;
inline constexpr double orbRingWidth = 6;
inline constexpr double peelDuration = 0.42;
inline constexpr double peelLift = 14;
inline constexpr double peelTilt = 1.5;
inline constexpr double rimWidth = 1;
inline constexpr double sweepDuration = 1.4;
inline constexpr SignatureColor canvasQuietBot{0xF4F2F5, 0x272233};
inline constexpr SignatureColor canvasQuietMid{0xF7F6F8, 0x201C2B};
inline constexpr SignatureColor canvasQuietTop{0xF2F1F4, 0x1A1722};
inline constexpr SignatureColor orbLightHue{0xC026D3, 0xD946EF};

// Rows follow State, and columns follow the fields of StateValues. The base row repeats the
// numbers of auroraDrift, the dark auroraOpacity, auroraWashOpacity and orbLightHue, but nothing
// links them, so changing one leaves the other as it was.
inline constexpr std::array<StateValues, 5> kStateValues{{
    {9, 0.32, 0, {0xC026D3, 0xD946EF}},
    {9, 0.32, 1, {0x96520A, 0xFBBF24}},
    {9, 0.32, 1, {0x04815A, 0x34D399}},
    {3.2, 0.54, 0, {0xC026D3, 0xD946EF}},
    {0, 0.1, 1, {0xC81E45, 0xFF5C7A}},
}};

constexpr const StateValues& values(State state)
{
    // State::scanning is 3, the row with drift 3.2 and opacity 0.54. The reference points into the
    // constant table, so it stays valid for the whole run.
    return kStateValues[static_cast<std::size_t>(state)];
}

} // namespace UtilitySignatureTokens
} // namespace varnelle
