#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace varnelle {

// The relative luminance of an opaque colour, as the accessibility guidelines define it: the
// sRGB channels made linear and weighted by how bright each looks.
inline double relativeLuminance(const QColor& c)
{
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white); text
// reads well from 4.5.
inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` laid over the opaque `under`, as a painter draws it: the colour a reader then sees.
inline QColor composited(const QColor& top, const QColor& under)
{
    const double a = top.alphaF();
    const auto mix = [a](double t, double u) { return t * a + u * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), under.redF())),
                            static_cast<float>(mix(top.greenF(), under.greenF())),
                            static_cast<float>(mix(top.blueF(), under.blueF())));
}

} // namespace varnelle
