/*
 * Holds a fraction and turns it into a painted capsule, an accessible name and a spoken percent.
 * The constructor and setFraction() both pass their input through clamped(), so geometry and
 * percent start from a finite value in 0 … 1. setFraction() stores the value, then updates what
 * assistive technology reads, then asks for a repaint. paintEvent() takes its rectangles from
 * trackRect() and fillRect(), which both start below the caption's height.
 */
#include "ui/controls/AccentProgressBar.h"

#include "core/base/Saturating.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

AccentProgressBar::AccentProgressBar(Look look, double fraction, QWidget* parent)
    : ThemedWidget(parent), m_look(std::move(look)), m_fraction(clamped(fraction))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!m_look.caption.isEmpty())
        setAccessibleName(spoken(m_look.caption, m_fraction));
}

double AccentProgressBar::clamped(double fraction)
{
    // The finite check comes first because std::clamp hands a NaN back unchanged: both of its
    // comparisons are false.
    return std::clamp(finiteOrZero(fraction), 0.0, 1.0);
}

int AccentProgressBar::wholePercent(double fraction)
{
    // Cut, not rounded, so 0.999 reads as 99 and 100 is kept for a full bar.
    return static_cast<int>(std::trunc(clamped(fraction) * 100));
}

QString AccentProgressBar::spoken(const QString& caption, double fraction)
{
    return caption + QStringLiteral(" ") + QString::number(wholePercent(fraction)) +
           QStringLiteral(" percent");
}

void AccentProgressBar::setFraction(double fraction)
{
    fraction = clamped(fraction);
    // Compared after clamping, so 1.2 on a bar already at 1 neither repaints nor announces.
    if (fraction == m_fraction)
        return;
    // Read before m_fraction is overwritten. A step from 0.421 to 0.428 stays at 42: the bar
    // repaints but nothing is announced.
    const int percentWas = wholePercent(m_fraction);
    m_fraction = fraction;
    if (!m_look.caption.isEmpty())
        setAccessibleName(spoken(m_look.caption, m_fraction));
    // A reader hears the bar move by whole percents, not by every sample.
    if (m_valueNews == ValueNews::eachPercent && wholePercent(m_fraction) != percentWas)
        sendAccessibleChange(this, QAccessible::ValueChanged);
    update();
}

AccessibleInfo AccentProgressBar::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::ProgressBar;
    // The caption goes first because with one set, the accessible name already holds the percent,
    // which info.value would then say again.
    info.name = !m_look.caption.isEmpty()     ? m_look.caption
                : !accessibleName().isEmpty() ? accessibleName()
                                              : QStringLiteral("Progress");
    const int percent = wholePercent(m_fraction);
    info.value = QString::number(percent) + QStringLiteral(" percent");
    info.range = AccessibleInfo::Range{double(percent), 0, 100};
    return info;
}

int AccentProgressBar::captionHeight() const
{
    return m_look.caption.isEmpty() ? 0 : QFontMetrics(AppFont::caption()).height() + captionGap;
}

QRectF AccentProgressBar::trackRect() const
{
    return QRectF(0, captionHeight(), width(), m_look.height);
}

QRectF AccentProgressBar::fillRect() const
{
    const QRectF track = trackRect();
    // The minimum is applied first and the track's width last: 2 % of 100 px with a minimum of 6
    // gives 6, but a 4 px track gives 4.
    const double w =
        std::min(track.width(), std::max(m_look.minimumFill, track.width() * m_fraction));
    if (w <= 0)
        return {};
    return QRectF(track.left(), track.top(), w, track.height());
}

QSize AccentProgressBar::sizeHint() const
{
    return {120, captionHeight() + m_look.height};
}

void AccentProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = colors();
    if (!m_look.caption.isEmpty()) {
        const QFontMetrics fm(AppFont::caption());
        p.setFont(AppFont::caption());
        p.setPen(c.muted);
        p.drawText(QRect(0, 0, width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_look.caption);
    }
    // Capsule ends. A fill narrower than the bar is high rounds over half its own width and
    // keeps the full height's curve, so a sliver still reads as the start of the bar.
    const double radius = m_look.height / 2.0;
    const QRectF track = trackRect();
    p.setPen(Qt::NoPen);
    // The look names a member of ThemeColors, not a colour, so the track is looked up in the
    // current theme at each paint.
    p.setBrush(PaintKit::withOpacity(c.*m_look.track, m_look.trackOpacity));
    p.drawRoundedRect(track, radius, radius);
    const QRectF fill = fillRect();
    if (fill.isEmpty())
        return;
    const QGradientStops stops{{0, c.accent}, {1, c.accent2}};
    if (m_look.fill == Fill::gradient)
        p.setBrush(PaintKit::linearGradient(fill, {0, 0.5}, {1, 0.5}, stops));
    else if (m_look.fill == Fill::trackGradient)
        p.setBrush(PaintKit::linearGradient(track, {0, 0.5}, {1, 0.5}, stops));
    else
        p.setBrush(c.accent);
    p.drawRoundedRect(fill, radius, radius);
}

} // namespace varnelle
