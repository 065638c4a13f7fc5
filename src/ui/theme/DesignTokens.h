/*
 * Names fixed sizes, radii, scales and timings, grouped by namespace; as inline variables they
 * share one definition across every source that includes them. A few lengths are computed from
 * others, but related values are mostly separate literals, so changing one size means checking its
 * neighbours by hand.
 */
#pragma once

#include "ui/motion/Animation.h"

#include <QPointF>

// The numeric design tokens. Lengths are device-independent pixels (one design point each).
namespace varnelle {

namespace Spacing {
inline constexpr double xs = 4;
inline constexpr double sm = 8;
inline constexpr double md = 12;
inline constexpr double lg = 16;
inline constexpr double xl = 24;
inline constexpr double xxl = 32;
} // namespace Spacing

namespace Radius {
inline constexpr double window = 16;
inline constexpr double panel = 14;
inline constexpr double card = 12;
inline constexpr double control = 8;
inline constexpr double input = 8;
inline constexpr double pill = 6;
// Meant to exceed half of the shape's side: continuousRoundedRect() cuts a radius to half the
// shorter side, so a badge 20 high gets corners of 10, fully round ends.
inline constexpr double badge = 999;
inline constexpr double scanOrb = 999;
} // namespace Radius

namespace Hairline {
inline constexpr double hairline = 0.5;
inline constexpr double regular = 1;
} // namespace Hairline

namespace Layout {
inline constexpr double sidebarWidth = 280;
inline constexpr double sidebarItemHeight = 38;
inline constexpr double contentMaxWidth = 980;
inline constexpr double scanButtonDiameter = 108;
inline constexpr double scanOrbBezelDiameter = 132;
// Equals the band between bezel and button, (132 - 108) / 2 = 12; the compact sizes keep the same
// relation, (76 - 62) / 2 = 7.
inline constexpr double scanOrbBezelWidth = 12;
inline constexpr double scanOrbInsideFraction = 0.75;
// Overhang and content inset together make up the bezel, 33 + 99 = 132, and both follow its
// diameter.
inline constexpr double scanOrbOverhang = scanOrbBezelDiameter / 4;            // 33
inline constexpr double scanOrbContentInset = scanOrbBezelDiameter * 3 / 4;    // 99
inline constexpr double scanOrbClearance = 127;
inline constexpr double scanOrbHaloDiameter = 176;
inline constexpr double scanOrbCaptionInset = 136;
inline constexpr double scanOrbBezelDiameterCompact = 76;
inline constexpr double scanButtonDiameterCompact = 62;
inline constexpr double scanOrbHaloDiameterCompact = 101;
inline constexpr double scanOrbBezelWidthCompact = 7;
inline constexpr double scanOrbOverhangCompact = scanOrbBezelDiameterCompact / 4; // 19
// A literal, unlike scanOrbContentInset: it does not follow the compact bezel's diameter.
inline constexpr double scanOrbContentInsetCompact = 132;
inline constexpr int tabBarItemCountCompact = 4;
} // namespace Layout

namespace Motion {
inline constexpr double scanPulseScale = 1.04;
inline constexpr double scanPulseDuration = 1.8;
inline constexpr double haloBreatheDuration = 2.6;
inline constexpr double haloScanPulseDuration = 1.1;
inline constexpr double haloOpacityLow = 0.55;
inline constexpr double markSpinDuration = 48;
inline constexpr QPointF markBallAnchor{0.5009, 0.4974};
inline const Animation tileStage = Animation::easeInOut(0.45);
inline const Animation stageCrossFade = Animation::easeInOut(0.5);
} // namespace Motion

} // namespace varnelle
