/*
 * Paints a score as a ring gauge with a number and caption in its centre, and describes it to
 * assistive technology. The stored score drives the number and the spoken sentence at once, while
 * a separate animated fraction drives the arc, so the arc may still be moving when the number has
 * changed. Painting goes from back to front: track, glow, arc, text. The geometry derives from the
 * diameter and the widget's centre.
 */
#include "ui/charts/ScoreRing.h"

#include "core/text/QtStrings.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {
// Room around the frame for the half of the stroke that lies outside it and for the glow.
constexpr double kMargin = ScoreRing::lineWidth / 2 + 12;

} // namespace

int ScoreRing::clampScore(double score)
{
    // Checked before the cast, since converting NaN to int is undefined; infinity gives 0 here
    // too. Finite scores round first, so 72.5 becomes 73.
    if (!std::isfinite(score))
        return 0;
    return static_cast<int>(std::clamp(std::round(score), 0.0, 100.0));
}

// m_fraction starts at the clamped score, so the first paint shows the full arc without easing;
// m_score must therefore stay declared before it. A negative or non-finite diameter becomes 0.
ScoreRing::ScoreRing(int score, HealthStatus status, double diameter,
                     std::optional<QString> caption, QWidget* parent, AnimationDriver* driver)
    : ThemedWidget(parent), m_score(clampScore(score)), m_status(status),
      m_diameter(std::isfinite(diameter) ? std::max(0.0, diameter) : 0.0),
      m_caption(std::move(caption)), m_fraction(new AnimatedValue(this, m_score / 100.0, driver))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(spokenLabel());
}

AccessibleInfo ScoreRing::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::ProgressBar;
    info.name = spokenLabel(); // one element: the whole sentence, the status label included
    info.range = AccessibleInfo::Range{static_cast<double>(m_score), 0, 100};
    return info;
}

void ScoreRing::setScore(int score, HealthStatus status)
{
    m_score = clampScore(score);
    m_status = status;
    // The new score and status are stored and the name rebuilt before the notification, so a
    // reader that asks on hearing it gets the new sentence.
    setAccessibleName(spokenLabel());
    notifyAccessibleChange(this, QAccessible::ValueChanged);
    // A hidden ring jumps straight to the new value instead of animating unseen.
    if (isVisible() && !reduceMotion())
        m_fraction->animateTo(m_score / 100.0, Animation::easeOut(0.8));
    else
        m_fraction->set(m_score / 100.0);
    update();
}

double ScoreRing::drawnFraction() const
{
    // Keeps the arc between nothing and one full turn, whatever the animated value returns.
    return std::clamp(m_fraction->value(), 0.0, 1.0);
}

QRectF ScoreRing::ringRect() const
{
    return QRectF((width() - m_diameter) / 2.0, (height() - m_diameter) / 2.0, m_diameter,
                  m_diameter);
}

QString ScoreRing::spokenLabel() const
{
    return QStringLiteral("Health score ") + QString::number(m_score) +
           QStringLiteral(" out of 100, ") + qs(label(m_status));
}

QString ScoreRing::captionText() const
{
    return m_caption ? *m_caption : qs(label(m_status));
}

QSize ScoreRing::sizeHint() const
{
    // kMargin is 7 for half the stroke plus 12 for the glow, so a diameter of 120 asks for 158
    // before the conversion to pixels.
    const int s = PaintKit::pixelExtent(m_diameter + 2 * kMargin);
    return QSize(s, s);
}

void ScoreRing::paintEvent(QPaintEvent*)
{
    const ThemeColors& c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = ringRect();
    const QColor statusColor = c.status(m_status);

    QPen track(PaintKit::withOpacity(c.border, 0.5), lineWidth, Qt::SolidLine, Qt::FlatCap,
               Qt::MiterJoin);
    track.setMiterLimit(10);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);

    const double fraction = drawnFraction();
    if (fraction > 0) {
        // From twelve o'clock (90° in Qt's counter-clockwise angles), clockwise.
        QPainterPath arc;
        // Moves to the arc's start first; otherwise arcTo() would join it to the path's origin
        // with a straight line.
        arc.arcMoveTo(ring, 90);
        // A negative sweep runs clockwise: a fraction of 0.25 sweeps -90° and ends at three
        // o'clock.
        arc.arcTo(ring, 90, -360.0 * fraction);
        QPainterPathStroker stroker;
        stroker.setWidth(lineWidth);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::MiterJoin);
        stroker.setMiterLimit(10);
        const QPainterPath stroke = stroker.createStroke(arc).simplified();
        if (!reduceTransparency()) { // a coloured glow; Reduce Transparency removes glows
            // The glow of the whole ring is blurred once (its shape never changes) and shown
            // only over the arc's sweep, so an animating score costs no new blur per frame.
            QPainterPathStroker ringStroker;
            ringStroker.setWidth(lineWidth);
            QPainterPath circle;
            circle.addEllipse(ring);
            const QPainterPath band = ringStroker.createStroke(circle);
            p.save();
            if (fraction < 1.0) {
                // Past each end by the round cap's angle, so the glow reaches round the caps.
                const double cap =
                    std::min(45.0, (lineWidth / 2 + 12) / std::max(1.0, m_diameter / 2) * 180 /
                                       3.14159265358979);
                // The wedge must extend past the glow's outer edge, or its own curve would cut the
                // glow.
                const double reach = m_diameter + 4 * lineWidth;
                const QRectF outer(ring.center().x() - reach, ring.center().y() - reach, 2 * reach,
                                   2 * reach);
                QPainterPath wedge;
                wedge.moveTo(ring.center());
                // Here the line arcTo() draws from the centre is wanted, as it forms the wedge's
                // first side.
                wedge.arcTo(outer, 90 + cap, -std::min(360.0, 360.0 * fraction + 2 * cap));
                wedge.closeSubpath();
                p.setClipPath(wedge, Qt::IntersectClip);
            }
            PaintKit::drawShadow(p, band, PaintKit::withOpacity(statusColor, 0.4), 8);
            // Removes the wedge clip before the arc and text are drawn.
            p.restore();
        }
        p.setPen(Qt::NoPen);
        p.fillPath(stroke,
                   PaintKit::angularGradient(
                       ring.center(), -90,
                       {{0.0, PaintKit::withOpacity(statusColor, 0.7)}, {1.0, statusColor}}));
    }

    // The number and its caption, centred together.
    const double inner = std::max(0.0, m_diameter - 2 * lineWidth);
    const auto number = PaintKit::fitTextWhole(
        QString::number(m_score), PaintKit::tracked(AppFont::score(), AppFont::displayTracking),
        inner, 0.5);
    // Measured from the fitted font, which may differ from the one asked for.
    const QFontMetricsF nm(number.font);
    const QFontMetricsF cm(AppFont::caption());
    // Number, a gap of 2, then caption: heights of 40 and 14 make a block of 56 that starts 28
    // above the centre.
    const double blockHeight = nm.height() + 2 + cm.height();
    const double top = ring.center().y() - blockHeight / 2.0;
    const double numberWidth = nm.horizontalAdvance(number.text);
    PaintKit::drawTextLine(p, QPointF(ring.center().x() - numberWidth / 2.0, top + nm.ascent()),
                           number.text, number.font, c.fg);
    const QString cap = cm.elidedText(captionText(), Qt::ElideRight, std::max(inner, 1.0));
    PaintKit::drawTextLine(p,
                           QPointF(ring.center().x() - cm.horizontalAdvance(cap) / 2.0,
                                   top + nm.height() + 2 + cm.ascent()),
                           cap, AppFont::caption(), c.muted);
}

} // namespace varnelle
