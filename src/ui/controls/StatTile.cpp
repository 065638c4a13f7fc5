/*
 * Paints a small card with two or three stacked text lines and reads them out as one accessible
 * name. The setters skip unchanged input; otherwise they store the new text, announce the changed
 * name and repaint, and the layout is told when the optional third line comes or goes. sizeHint()
 * and paintEvent() add up the same paddings, gaps and font heights separately, so a change to the
 * stack has to be made in both.
 */
#include "ui/controls/StatTile.h"

#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/GlassSurface.h"
#include "ui/text/Eyebrow.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace varnelle {

namespace {
constexpr double kStatPadding = 12;
constexpr double kRadius = 12;
constexpr double kStatGap = 4;
} // namespace

StatTile::StatTile(const QString& eyebrow, const QString& value, std::optional<QString> delta,
                   std::optional<bool> deltaIsPositive, QWidget* parent)
    : ThemedWidget(parent), m_eyebrow(eyebrow), m_value(value), m_delta(std::move(delta)),
      m_deltaIsPositive(deltaIsPositive)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Uses the same radius as the card painted in paintEvent(), so that shadow and surface share
    // one outline.
    installCardShadows(this, kRadius);
}

QColor StatTile::deltaColor(const ThemeColors& colors, std::optional<bool> deltaIsPositive)
{
    // Tests whether a direction was given at all, not whether it is false; a given false goes on
    // to the live colour below.
    if (!deltaIsPositive)
        return colors.muted;
    return *deltaIsPositive ? colors.success : colors.live;
}

AccessibleInfo StatTile::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::StaticText;
    QStringList texts{m_eyebrow, m_value};
    if (m_delta)
        texts << *m_delta;
    info.name = texts.join(QStringLiteral(", "));
    return info;
}

void StatTile::setValue(const QString& value)
{
    // Live pages set their figures on every sample; an unchanged one is not drawn again.
    if (value == m_value)
        return;
    m_value = value;
    notifyAccessibleChange(this, QAccessible::NameChanged);
    update();
}

void StatTile::setDelta(std::optional<QString> delta, std::optional<bool> deltaIsPositive)
{
    if (delta == m_delta && deltaIsPositive == m_deltaIsPositive)
        return;
    // Worked out before m_delta is overwritten. Only a line appearing or disappearing alters the
    // tile's height; going from one text to another needs just the repaint.
    const bool lines = delta.has_value() != m_delta.has_value();
    m_delta = std::move(delta);
    m_deltaIsPositive = deltaIsPositive;
    notifyAccessibleChange(this, QAccessible::NameChanged);
    if (lines)
        updateGeometry();
    update();
}

QSize StatTile::sizeHint() const
{
    // With line heights of 14, 28 and 16, two lines need 24 + 14 + 4 + 28 = 70, and the change
    // line adds 4 + 16 for 90.
    double h = 2 * kStatPadding + QFontMetricsF(Eyebrow::font()).height() + kStatGap +
               QFontMetricsF(AppFont::monoLarge()).height();
    if (m_delta)
        h += kStatGap + QFontMetricsF(AppFont::caption()).height();
    // The change line is left out of the width, so a long one is elided when painted instead of
    // widening the tile. The eyebrow is measured in upper case, which is usually wider.
    const double w =
        2 * kStatPadding +
        std::max(QFontMetricsF(AppFont::monoLarge()).horizontalAdvance(m_value),
                 QFontMetricsF(Eyebrow::font()).horizontalAdvance(m_eyebrow.toUpper()));
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

QSize StatTile::minimumSizeHint() const
{
    // Narrowing never wraps a line, so the height stays that of sizeHint(); the width may shrink
    // to 24 + 20 = 44.
    return QSize(static_cast<int>(2 * kStatPadding + 20), sizeHint().height());
}

void StatTile::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const ThemeColors& c = colors();
    // A live tile repaints with every reading: its surface is copied, not drawn again.
    GlassSurface::paintKeptCard(p, size(), devicePixelRatioF(), kRadius, c, reduceTransparency(),
                                event->region());
    p.setRenderHint(QPainter::Antialiasing);

    const double w = width() - 2 * kStatPadding;
    // y is the top of the current line; text is placed by its baseline, hence the ascent added at
    // each draw.
    double y = kStatPadding;
    const QFontMetricsF em(Eyebrow::font());
    Eyebrow::draw(p, QPointF(kStatPadding, y + em.ascent()), m_eyebrow, c, w);
    y += em.height() + kStatGap;

    const QFontMetricsF vm(AppFont::monoLarge());
    PaintKit::drawTextLine(p, QPointF(kStatPadding, y + vm.ascent()),
                           vm.elidedText(m_value, Qt::ElideRight, w), AppFont::monoLarge(), c.fg);
    y += vm.height();

    if (m_delta) {
        y += kStatGap;
        const QFontMetricsF dm(AppFont::caption());
        PaintKit::drawTextLine(p, QPointF(kStatPadding, y + dm.ascent()),
                               dm.elidedText(*m_delta, Qt::ElideRight, w), AppFont::caption(),
                               deltaColor(c, m_deltaIsPositive));
    }
}

} // namespace varnelle
