/*
 * Paints loading placeholders: a single block, or a list of rows under an optional caption. Both
 * fill rounded shapes with the surface colour and lay a Shimmer band over each, started from
 * appeared() and halted when Reduce Motion comes on. The list computes its shapes from the current
 * width at every paint, so nothing has to be kept in step when it is resized.
 */
#include "ui/surfaces/SkeletonBlock.h"

#include "ui/surfaces/Shimmer.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

SkeletonBlock::SkeletonBlock(double height, double cornerRadius, QWidget* parent,
                             AnimationDriver* driver)
    : ThemedWidget(parent), m_height(height), m_cornerRadius(cornerRadius),
      m_shimmer(new Shimmer(this, driver))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(PaintKit::pixelExtent(height));
    setAccessibleName(QString());
}

QSize SkeletonBlock::sizeHint() const
{
    return QSize(120, PaintKit::pixelExtent(m_height));
}

void SkeletonBlock::appeared()
{
    m_shimmer->start();
}

void SkeletonBlock::reduceMotionChanged(bool reduceMotion)
{
    if (reduceMotion)
        m_shimmer->reduceMotionOn();
    // Needed both ways: turning Reduce Motion on shows the still band, turning it off leaves the
    // phase at −1, where the band is out of sight until appeared() runs again.
    update();
}

void SkeletonBlock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = PaintKit::continuousRoundedRect(QRectF(rect()), m_cornerRadius);
    p.fillPath(shape, colors().surface);
    m_shimmer->paint(p, shape);
}

namespace {
constexpr double kGap = 12;
constexpr double kIcon = 28;
constexpr double kTrailingWidth = 60;
constexpr double kWidestLine = 220;
} // namespace

SkeletonList::SkeletonList(int rows, std::optional<QString> caption, QWidget* parent,
                           AnimationDriver* driver)
    : ThemedWidget(parent), m_rows(std::max(0, rows)), m_caption(std::move(caption)),
      m_shimmer(new Shimmer(this, driver))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(spokenLabel());
}

QString SkeletonList::spokenLabel() const
{
    // A caption that is present but empty is returned as it is; "Loading" stands in only when
    // there is none.
    return m_caption ? *m_caption : QStringLiteral("Loading");
}

double SkeletonList::rowsTop() const
{
    if (!m_caption)
        return 0;
    return QFontMetricsF(AppFont::body()).height() + kGap;
}

SkeletonList::RowRects SkeletonList::rowRects(int i) const
{
    // Row 1 without a caption in a width of 400: the top is 40, the text starts at 40 and the
    // trailing value at 340, leaving 288 for the lines. The upper line is 160 wide at y 41, the
    // lower 120 wide at y 57.
    const double top = rowsTop() + i * (kIcon + kGap);
    RowRects r;
    r.icon = QRectF(0, top, kIcon, kIcon);
    const double textX = kIcon + kGap;
    const double trailingX = width() - kTrailingWidth;
    // Zero once the width is 112 or less; the lines then have no width and paintEvent() skips
    // them.
    const double available = std::max(0.0, trailingX - kGap - textX);
    // Alternating lengths make the rows look like text of differing length.
    const double upperMax = i % 2 == 0 ? kWidestLine : 160;
    const double linesHeight = 12 + 4 + 10;
    const double linesTop = top + (kIcon - linesHeight) / 2.0;
    r.upper = QRectF(textX, linesTop, std::min(upperMax, available), 12);
    // 16 is the upper line's height of 12 plus the gap of 4.
    r.lower = QRectF(textX, linesTop + 16, std::min(120.0, available), 10);
    r.trailing = QRectF(trailingX, top + (kIcon - 12) / 2.0, kTrailingWidth, 12);
    return r;
}

QSize SkeletonList::sizeHint() const
{
    double h = rowsTop() + m_rows * kIcon + std::max(0, m_rows - 1) * kGap;
    // With no rows the gap that rowsTop() adds under the caption is left out. Three rows without a
    // caption take 3 × 28 + 2 × 12 = 108.
    if (m_caption && m_rows == 0)
        h = QFontMetricsF(AppFont::body()).height();
    // Wide enough for the longest placeholder line and the value beside it, or the caption.
    double w = kIcon + kGap + kWidestLine + kGap + kTrailingWidth;
    if (m_caption && m_rows == 0)
        w = QFontMetricsF(AppFont::body()).horizontalAdvance(*m_caption);
    return QSize(PaintKit::pixelExtent(w), PaintKit::pixelExtent(h));
}

QSize SkeletonList::minimumSizeHint() const
{
    // 152 in all, which leaves 40 for the lines between icon and trailing value.
    return QSize(static_cast<int>(kIcon + kGap + kTrailingWidth + kGap + 40), sizeHint().height());
}

void SkeletonList::appeared()
{
    m_shimmer->start();
}

void SkeletonList::reduceMotionChanged(bool reduceMotion)
{
    if (reduceMotion)
        m_shimmer->reduceMotionOn();
    update();
}

void SkeletonList::paintEvent(QPaintEvent*)
{
    const ThemeColors& c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_caption) {
        const QFontMetricsF fm(AppFont::body());
        // The text is placed by its baseline, so the ascent puts its top at the widget's upper
        // edge.
        PaintKit::drawTextLine(p, QPointF(0, fm.ascent()),
                               fm.elidedText(*m_caption, Qt::ElideRight, width()), AppFont::body(),
                               c.muted);
    }
    const auto block = [&](const QRectF& r, double radius) {
        if (r.width() <= 0)
            return;
        const QPainterPath shape = PaintKit::continuousRoundedRect(r, radius);
        p.fillPath(shape, c.surface);
        // Goes after the fill, since the band only brightens what is already painted.
        m_shimmer->paint(p, shape);
    };
    for (int i = 0; i < m_rows; ++i) {
        const RowRects r = rowRects(i);
        block(r.icon, 8);
        block(r.upper, 6);
        block(r.lower, 6);
        block(r.trailing, 6);
    }
}

} // namespace varnelle
