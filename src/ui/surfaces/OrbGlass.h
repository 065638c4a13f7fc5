#pragma once

#include "ui/theme/ThemeColors.h"

#include <QConicalGradient>
#include <QGradientStops>
#include <QPointF>
#include <QRadialGradient>
#include <QRectF>

namespace varnelle {

// An angular gradient: location 0 at `startDegrees` (clockwise on screen from the positive
// x axis), running clockwise once around the centre of the shape it fills.
struct AngularGradientSpec {
    double startDegrees = 0;
    QGradientStops stops;
    QConicalGradient in(const QRectF& shape) const;
};

// A radial gradient with its centre as a unit point of the shape (y downwards).
struct RadialGradientSpec {
    QPointF unitCenter;
    double startRadius = 0;
    double endRadius = 0;
    QGradientStops stops;
    QRadialGradient in(const QRectF& shape) const;
};

// The scan orb's glass materials, following the palette in force.
namespace OrbGlass {

const QColor& innerTopRim();      // white at 0.45
const QColor& innerBottomShade(); // #1E0332 at 0.7
const QColor& contactShadow();    // #0A0214 at 0.6
const QColor& labelShadow();      // #280440 at 0.55
inline constexpr double disabledOpacity = 0.55;

// The ring around the face, from 205°: white, nearly clear, accent2, white, white.
AngularGradientSpec bezel(const ThemeColors& colors);
// The ring while the orb shows a ready or finished state: green and accent2 in the middle.
AngularGradientSpec bezelReady(const ThemeColors& colors);
// The face: the second safe-gradient colour in the upper middle, the first at 0.48, and a
// deep violet rim in the dark palette; end radius 0.72 × diameter.
RadialGradientSpec fill(const ThemeColors& colors, double diameter);

} // namespace OrbGlass

} // namespace varnelle
