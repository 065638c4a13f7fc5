/*
 * Sweeps a band of light over shapes by running one phase value from −1 to 1. The phase is shared,
 * but bandRect() scales it by each shape's own width, so shapes of different widths are crossed in
 * the same time.
 */
#include "ui/surfaces/Shimmer.h"

#include "ui/motion/AnimationDriver.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeHost.h"

#include <QPainter>

namespace varnelle {

Shimmer::Shimmer(QWidget* owner, AnimationDriver* driver)
    : QObject(owner), m_owner(owner), m_phase(new AnimatedValue(owner, -1.0, driver))
{
}

void Shimmer::start()
{
    // Rewinds first, so a sweep begins beyond the leading edge, and under Reduce Motion no old
    // phase is left behind.
    m_phase->set(-1.0);
    if (m_owner && accessibility(m_owner).reduceMotion())
        return;
    m_phase->animateTo(1.0, Animation::easeInOut(1.2).repeatForever(false));
}

void Shimmer::reduceMotionOn()
{
    m_phase->set(-1.0);
}

double Shimmer::phase() const
{
    return m_phase->value();
}

bool Shimmer::isSweeping() const
{
    return m_phase->isAnimating();
}

QRectF Shimmer::bandRect(const QRectF& bounds) const
{
    const double w = bounds.width();
    const bool still = m_owner && accessibility(m_owner).reduceMotion();
    // For a shape 200 wide the band is 120 wide and its left edge travels from −260 to 260, so
    // both ends of the sweep are out of sight.
    const double offset = still ? 0.0 : w * phase() * 1.3;
    return QRectF(bounds.left() + offset, bounds.top(), 0.6 * w, bounds.height());
}

void Shimmer::paint(QPainter& painter, const QPainterPath& shape) const
{
    const QRectF band = bandRect(shape.boundingRect());
    if (!band.intersects(shape.boundingRect()))
        return;
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    // Plus adds the white to the fill already there; restore() keeps this mode and the clip from
    // the caller's next fill.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillRect(band, PaintKit::linearGradient(band, {0, 0.5}, {1, 0.5},
                                                    {{0.0, QColor(255, 255, 255, 0)},
                                                     {0.5, PaintKit::withOpacity(Qt::white, 0.35)},
                                                     {1.0, QColor(255, 255, 255, 0)}}));
    painter.restore();
}

} // namespace varnelle
