/*
 * Draws a widget's shadows around its rounded surface, then the widget itself on top. Setters
 * store the look and ask for a repaint only when a value really changes; draw() then lets the live
 * provider, if set, override colours and scale for that one frame.
 */
#include "ui/surfaces/ShadowEffect.h"

#include "ui/theme/PaintKit.h"

#include <QPainter>

#include <cmath>

namespace varnelle {

ShadowEffect::ShadowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ShadowEffect::setSurface(double cornerRadius, double inset)
{
    if (cornerRadius == m_radius && inset == m_inset)
        return;
    m_radius = cornerRadius;
    m_inset = inset;
    update();
}

void ShadowEffect::setShadows(std::vector<Shadow> shadows)
{
    if (shadows == m_shadows)
        return;
    m_shadows = std::move(shadows);
    // Radii and offsets decide how far the effect reaches, so Qt must drop its old bounds or
    // larger shadows would be cut off. Corner radius and inset don't enter boundingRectFor().
    updateBoundingRect();
    update();
}

void ShadowEffect::setSurfaceScale(double scale)
{
    // NaN equals nothing, itself included, so it would defeat the check below and spoil the
    // surface rectangle.
    scale = std::isfinite(scale) ? scale : 1.0;
    if (scale == m_scale)
        return;
    m_scale = scale;
    update();
}

void ShadowEffect::setOpacity(double opacity)
{
    opacity = std::isfinite(opacity) ? opacity : 1.0;
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

QRectF ShadowEffect::boundingRectFor(const QRectF& sourceRect) const
{
    QRectF out = sourceRect;
    for (const Shadow& s : m_shadows) {
        // Radius 10 with offset (0, 4) gives a spread of 17: 17 px at each side, 13 above, 21
        // below.
        const double spread = std::ceil(1.5 * s.radius) + 2;
        out |= sourceRect.adjusted(-spread, -spread, spread, spread).translated(s.offset);
    }
    return out;
}

void ShadowEffect::draw(QPainter* painter)
{
    std::vector<Shadow> shadows = m_shadows;
    double scale = m_scale;
    if (m_live) {
        const Live live = m_live();
        // A shadow without a live colour keeps its own; surplus colours are ignored.
        for (std::size_t i = 0; i < shadows.size() && i < live.colors.size(); ++i)
            shadows[i].color = live.colors[i];
        scale = std::isfinite(live.scale) ? live.scale : 1.0;
    }
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    QRectF surface = source.adjusted(m_inset, m_inset, -m_inset, -m_inset);
    if (scale != 1.0) {
        const QPointF c = surface.center();
        surface = QRectF(c.x() - surface.width() * scale / 2, c.y() - surface.height() * scale / 2,
                         surface.width() * scale, surface.height() * scale);
    }
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    PaintKit::drawShadowsOutside(*painter, surface, m_radius, shadows, boundingRectFor(source));
    painter->restore();
    drawSource(painter);
}

} // namespace varnelle
