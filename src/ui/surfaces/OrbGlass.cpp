/*
 * Builds the colours and gradients for painting an orb's face and ring. Palette-dependent
 * materials come back as specs, stops plus geometry in relative terms, which in() turns into a Qt
 * gradient once the shape's rectangle is known. The plain rim, shade and shadow colours take no
 * palette, so each is made on first use and kept.
 */
#include "ui/surfaces/OrbGlass.h"

#include "ui/theme/HexColor.h"
#include "ui/theme/PaintKit.h"

namespace varnelle {

QConicalGradient AngularGradientSpec::in(const QRectF& shape) const
{
    return PaintKit::angularGradient(shape.center(), startDegrees, stops);
}

QRadialGradient RadialGradientSpec::in(const QRectF& shape) const
{
    const QPointF c(shape.left() + unitCenter.x() * shape.width(),
                    shape.top() + unitCenter.y() * shape.height());
    // Qt takes the outer circle first and the focal circle second; stop 0 lies at startRadius and
    // stop 1 at endRadius.
    QRadialGradient g(c, endRadius, c, startRadius);
    g.setStops(stops);
    return g;
}

namespace OrbGlass {

namespace {
QColor white(double opacity)
{
    return PaintKit::withOpacity(Qt::white, opacity);
}
constexpr double kBezelStart = 205;
} // namespace

const QColor& innerTopRim()
{
    static const QColor c = white(0.45);
    return c;
}

const QColor& innerBottomShade()
{
    static const QColor c = PaintKit::withOpacity(colorFromHex("#1E0332"), 0.7);
    return c;
}

const QColor& contactShadow()
{
    static const QColor c = PaintKit::withOpacity(colorFromHex("#0A0214"), 0.6);
    return c;
}

const QColor& labelShadow()
{
    static const QColor c = PaintKit::withOpacity(colorFromHex("#280440"), 0.55);
    return c;
}

AngularGradientSpec bezel(const ThemeColors& colors)
{
    // The first and last stops match, so the ring closes without a seam at 205°.
    return {kBezelStart,
            {{0.0, white(0.42)},
             {0.26, white(0.04)},
             {0.58, PaintKit::withOpacity(colors.accent2, 0.55)},
             {0.96, white(0.34)},
             {1.0, white(0.42)}}};
}

AngularGradientSpec bezelReady(const ThemeColors& colors)
{
    return {kBezelStart,
            {{0.0, white(0.42)},
             {0.4, PaintKit::withOpacity(colors.success, 0.5)},
             {0.7, PaintKit::withOpacity(colors.accent2, 0.5)},
             {0.96, white(0.34)},
             {1.0, white(0.42)}}};
}

RadialGradientSpec fill(const ThemeColors& colors, double diameter)
{
    const auto g = colors.onAccentSafeGradient();
    // For a diameter of 100 the centre is (50, 30) and the radius 72, just past the farthest rim
    // point, 70 away.
    return {QPointF(0.5, 0.3), 0.0, 0.72 * diameter,
            {{0.0, g[1]}, {0.48, g[0]}, {1.0, colors.isDark ? colorFromHex("#4E1080") : g[0]}}};
}

} // namespace OrbGlass

} // namespace varnelle
