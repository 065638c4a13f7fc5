/*
 * Paints a diagonal three-colour gradient with two blurred glows near opposite corners that drift
 * a little. The drift value runs between 0 and 1, glows() turns it into centres, and the static
 * paint() draws the result on any painter. appeared() starts the movement; with reduced motion the
 * glows are painted at drift 0, and with reduced transparency they are left out.
 */
#include "ui/AuroraBackground.h"

#include "ui/AnimationDriver.h"
#include "ui/PaintKit.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace varnelle {

AuroraBackground::AuroraBackground(QWidget* parent, AnimationDriver* driver)
    : ThemedWidget(parent), m_drift(new AnimatedValue(this, 0.0, driver))
{
    // Qt then skips clearing the background before a paint, so the gradient has to fill the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

AuroraBackground* AuroraBackground::putBehind(QWidget* content, AnimationDriver* driver)
{
    auto* aurora = new AuroraBackground(content, driver);
    aurora->setAttribute(Qt::WA_TransparentForMouseEvents);
    aurora->setGeometry(content->rect());
    aurora->lower();
    // No layout places the backdrop, so it watches its parent's resizes to keep covering it.
    content->installEventFilter(aurora);
    return aurora;
}

bool AuroraBackground::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return ThemedWidget::eventFilter(watched, event);
}

AuroraBackground::Glows AuroraBackground::glows(QSizeF size, double drift)
{
    Glows g;
    const double w = size.width();
    const double h = size.height();
    g.diameter = 0.9 * std::min(w, h);
    const double d = g.diameter;
    // A drift that is not finite counts as 0, and others are clamped. For 1000 by 600 the diameter
    // is 540: centre one moves from (81, 81) to (99, 67) and centre two from (919, 519) to (903,
    // 531).
    const double p = std::isfinite(drift) ? std::clamp(drift, 0.0, 1.0) : 0.0;
    g.centerOne = QPointF(-0.35 * d + 18 * p + d / 2, -0.35 * d - 14 * p + d / 2);
    g.centerTwo = QPointF(w - 0.65 * d - 16 * p + d / 2, h - 0.65 * d + 12 * p + d / 2);
    return g;
}

double AuroraBackground::drift() const
{
    return m_drift->value();
}

bool AuroraBackground::isDrifting() const
{
    return m_drift->isAnimating();
}

void AuroraBackground::paint(QPainter& painter, const QRectF& rect, const ThemeColors& colors,
                             bool reduceTransparency, double drift)
{
    painter.save();
    painter.fillRect(rect, PaintKit::linearGradient(rect, {0, 0}, {1, 1},
                                                    {{0.0, colors.bgGradientTop},
                                                     {0.5, colors.bgGradientMid},
                                                     {1.0, colors.bgGradientBot}}));
    if (!reduceTransparency) {
        // The circles reach past the corners, so they are clipped to the rect; restore() gives the
        // caller its own clip back.
        painter.setClipRect(rect);
        const Glows g = glows(rect.size(), drift);
        const double d = g.diameter;
        const QPointF o = rect.topLeft();
        const auto circle = [&](QPointF c) {
            return QRectF(o.x() + c.x() - d / 2, o.y() + c.y() - d / 2, d, d);
        };
        PaintKit::drawBlurredEllipse(painter, circle(g.centerOne),
                                     PaintKit::withOpacity(colors.accent, colors.isDark ? 0.35 : 0.22),
                                     90);
        PaintKit::drawBlurredEllipse(painter, circle(g.centerTwo),
                                     PaintKit::withOpacity(colors.accent2, colors.isDark ? 0.3 : 0.18),
                                     100);
    }
    painter.restore();
}

void AuroraBackground::appeared()
{
    if (reduceMotion()) {
        m_drift->set(0.0);
        return;
    }
    // A repeated call leaves a running drift alone instead of starting it over.
    if (!m_drift->isAnimating())
        m_drift->animateTo(1.0, Animation::easeInOut(9).repeatForever(true));
}

void AuroraBackground::reduceMotionChanged(bool reduceMotion)
{
    if (reduceMotion)
        m_drift->set(0.0);
    update();
}

void AuroraBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(rect()), colors(), reduceTransparency(), reduceMotion() ? 0.0 : drift());
}

} // namespace varnelle
