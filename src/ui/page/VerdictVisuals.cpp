/*
 * Paints small pictures that pair a value and a caption with a ring, an arc or a row of bars. The
 * base class owns the texts, the sizes and the paint event, and hands a prepared painter to each
 * picture's paintVisual. The round ones lay a faint track first, the coloured arcs over it and the
 * text stack last; the sparkline draws its own panel, text and bars. The state setters skip
 * unchanged input, and otherwise keep the accessible name in step with the text and ask for a
 * repaint.
 */
#include "ui/page/VerdictVisuals.h"

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace varnelle {

using PaintKit::withOpacity;

double verdictFraction(double fraction)
{
    // Infinity counts as no reading and gives 0, not 1; a finite 1.5 gives 1.
    if (!std::isfinite(fraction) || fraction <= 0)
        return 0;
    return std::min(fraction, 1.0);
}

namespace {

struct Fitted {
    QFont font;
    double height;
};

// A caption of at most two lines, shrinking towards `minScale` before it is cut.
Fitted fitCaption(const QString& text, double width, double minScale)
{
    QFont font = AppFont::system(12.5, QFont::Normal);
    const double base = 12.5;
    // The small tolerance lets the step at minScale itself run despite the rounding error of
    // repeated subtraction. Sizes are whole pixels: 12.5 is tried as 13, and at 0.7 the 8.75
    // becomes 9.
    for (double f = 1.0; f >= minScale - 1e-9; f -= 0.05) {
        font.setPixelSize(std::max(1, static_cast<int>(std::round(base * f))));
        const QFontMetricsF fm(font);
        const QRectF r = fm.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, text);
        // The last step is accepted even when the text is still too tall, and the height is then
        // capped at two lines.
        if (r.height() <= fm.lineSpacing() * 2 + 0.5 || f - 0.05 < minScale - 1e-9)
            return {font, std::min(r.height(), fm.lineSpacing() * 2)};
    }
    return {font, QFontMetricsF(font).lineSpacing() * 2};
}

} // namespace

// A diameter that is not finite, or is below 1, becomes 1. The drawn diameter is computed from
// m_diameter, so the header must keep declaring it after that field. The text scale is read here
// once: at 1.44 the picture is drawn 1.2 times as large.
VerdictVisual::VerdictVisual(double diameter, QString value, QString caption, QWidget* parent)
    : ThemedWidget(parent), m_value(std::move(value)), m_caption(std::move(caption)),
      m_diameter(std::isfinite(diameter) ? std::max(diameter, 1.0) : 1.0),
      m_drawnDiameter(m_diameter * std::sqrt(AppFont::textScale()))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_value + QStringLiteral(", ") + m_caption);
}

QRectF VerdictVisual::frameRect() const
{
    // The ring is stroked along the frame's edge, so half its width falls outside. For a drawn
    // diameter of 196 that half is 12.74, the margin 13 and the widget's side 222.
    const double m = std::ceil(ringWidth() / 2);
    return {m, m, m_drawnDiameter, m_drawnDiameter};
}

QSize VerdictVisual::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_drawnDiameter + 2 * std::ceil(ringWidth() / 2)));
    return {side, side};
}

void VerdictVisual::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintVisual(p);
}

void VerdictVisual::paintTrack(QPainter& p, double span, double rotation, Qt::PenCapStyle cap)
{
    paintArc(p, 0, span, rotation, withOpacity(colors().border, 0.5), cap);
}

// Takes `from` and `to` as fractions of a full turn and `rotation` in degrees clockwise from three
// o'clock. Qt counts the other way, hence the minus signs: a quarter from twelve o'clock (0 to
// 0.25, rotation -90) becomes start 1440 and span -1440.
void VerdictVisual::paintArc(QPainter& p, double from, double to, double rotation,
                             const QColor& color, Qt::PenCapStyle cap)
{
    // An empty arc must stop here, since a round cap would still leave a dot at fraction 0.
    // Written this way round, the test also stops NaN.
    if (!(to > from))
        return;
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, ringWidth(), Qt::SolidLine, cap, Qt::MiterJoin));
    const QRectF f = frameRect();
    // A full turn is drawn as an ellipse, which has no ends and so no seam or caps.
    if (to - from >= 1.0 - 1e-9) {
        p.drawEllipse(f);
    } else {
        // Qt counts angles counter-clockwise from three o'clock in sixteenths of a degree.
        p.drawArc(f, static_cast<int>(std::round(-(rotation + from * 360) * 16)),
                  static_cast<int>(std::round(-(to - from) * 360 * 16)));
    }
    p.restore();
}

void VerdictVisual::paintMiddle(QPainter& p, double padding, double valueSize, double spacing,
                                double captionMinScale, std::string_view symbol,
                                const QColor& symbolTint, double symbolSize)
{
    const ThemeColors& c = colors();
    const QRectF f = frameRect().adjusted(padding, padding, -padding, -padding);
    // The padding can exceed a small frame: a drawn diameter of 20 with 10.6 on each side leaves
    // less than nothing, so the text gets a width of 1.
    const double width = std::max(f.width(), 1.0);
    const PaintKit::FittedText value =
        PaintKit::fitTextWhole(m_value, AppFont::system(valueSize, QFont::Bold), width, 0.5);
    m_shownValue = value.text;
    const QFontMetricsF vm(value.font);
    const Fitted caption = fitCaption(m_caption, width, captionMinScale);
    // Without a symbol its spacing goes too, so the value and caption stay centred on their own.
    const double symbolBlock = symbol.empty() ? 0 : symbolSize + spacing;
    double y = f.center().y() - (symbolBlock + vm.height() + spacing + caption.height) / 2;
    if (!symbol.empty()) {
        SymbolCatalog::paint(p, QRectF(f.center().x() - symbolSize / 2, y, symbolSize, symbolSize),
                             symbol, symbolTint);
        y += symbolBlock;
    }
    p.setFont(value.font);
    p.setPen(c.fg);
    p.drawText(QRectF(f.left(), y, width, vm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
               value.text);
    y += vm.height() + spacing;
    p.setFont(caption.font);
    p.setPen(c.muted);
    p.drawText(QRectF(f.left(), y, width, caption.height), Qt::AlignHCenter | Qt::TextWordWrap,
               m_caption);
}

VerdictDonut::VerdictDonut(std::vector<VerdictSegment> segments, double diameter,
                           QString centerValue, QString centerCaption, QWidget* parent)
    : VerdictVisual(diameter, std::move(centerValue), std::move(centerCaption), parent),
      m_segments(std::move(segments))
{
    QStringList labels;
    // Labels of segments that arcs() skips are spoken as well.
    for (const VerdictSegment& s : m_segments)
        labels << s.label;
    setAccessibleDescription(labels.join(QStringLiteral(", ")));
}

std::vector<VerdictDonut::Arc> VerdictDonut::arcs(const std::vector<VerdictSegment>& segments)
{
    // Both loops must leave out the same values, or the ring would not close. Values 3, 0 and 1
    // total 4 and give arcs 0 to 0.75 and 0.75 to 1.
    double total = 0;
    for (const VerdictSegment& s : segments)
        if (std::isfinite(s.value))
            total += std::max(s.value, 0.0);
    std::vector<Arc> out;
    // With no positive value there is nothing to divide by, and the donut shows only its track.
    if (!(total > 0))
        return out;
    double running = 0;
    for (const VerdictSegment& s : segments) {
        if (!std::isfinite(s.value) || s.value <= 0)
            continue;
        const double start = running / total;
        running += s.value;
        out.push_back({s.id, start, running / total, s.color});
    }
    return out;
}

void VerdictDonut::paintVisual(QPainter& p)
{
    paintTrack(p, 1, 0, Qt::FlatCap);
    for (const Arc& arc : arcs(m_segments))
        paintArc(p, arc.start, arc.end, -90, arc.color, Qt::FlatCap);
    // A caption scale of 1.0 allows a single size, so this caption does not shrink.
    paintMiddle(p, ringWidth() + 8, diameter() * 0.13, 2, 1.0);
}

VerdictStatusRing::VerdictStatusRing(double fraction, QColor tint, std::string symbol,
                                     QString value, QString caption, double diameter,
                                     QWidget* parent)
    : VerdictVisual(diameter, std::move(value), std::move(caption), parent),
      m_fraction(verdictFraction(fraction)), m_tint(std::move(tint)), m_symbol(std::move(symbol))
{
}

void VerdictStatusRing::setState(double fraction, QColor tint, QString value)
{
    // Clamped before the comparison, so going from 1.0 to 1.2 with the same tint and value causes
    // no repaint.
    fraction = verdictFraction(fraction);
    if (fraction == m_fraction && tint == m_tint && value == m_value)
        return;
    m_fraction = fraction;
    m_tint = std::move(tint);
    m_value = std::move(value);
    setAccessibleName(m_value + QStringLiteral(", ") + m_caption);
    update();
}

void VerdictStatusRing::paintVisual(QPainter& p)
{
    paintTrack(p, 1, 0, Qt::FlatCap);
    paintArc(p, 0, m_fraction, -90, m_tint, Qt::RoundCap);
    paintMiddle(p, ringWidth() + 8, 21, 4, 0.7, m_symbol, m_tint, drawnDiameter() * 0.2);
}

VerdictGauge::VerdictGauge(double fraction, QColor tint, QString value, QString caption,
                           double diameter, QWidget* parent)
    : VerdictVisual(diameter, std::move(value), std::move(caption), parent),
      m_fraction(verdictFraction(fraction)), m_tint(std::move(tint))
{
}

void VerdictGauge::paintVisual(QPainter& p)
{
    // Three quarters of a turn from 135 degrees runs from the lower left over the top to the lower
    // right.
    paintTrack(p, 0.75, 135, Qt::RoundCap);
    // The fraction is scaled to the track's span: 0.5 becomes 0.375 of a turn, or 135 degrees, and
    // ends at twelve o'clock.
    paintArc(p, 0, m_fraction * 0.75, 135, m_tint, Qt::RoundCap);
    paintMiddle(p, ringWidth() + 12, diameter() * 0.17, 2, 1.0);
}

VerdictSparkline::VerdictSparkline(std::vector<double> bars, QColor tint, QString value,
                                   QString caption, double diameter, QWidget* parent)
    : VerdictVisual(diameter, std::move(value), std::move(caption), parent),
      m_bars(std::move(bars)), m_tint(std::move(tint))
{
}

void VerdictSparkline::setState(std::vector<double> bars, QColor tint, QString value,
                                QString caption)
{
    // A NaN among the bars never equals itself, so such a sample is taken as a change each time.
    if (bars == m_bars && tint == m_tint && value == m_value && caption == m_caption)
        return;
    m_bars = std::move(bars);
    m_tint = std::move(tint);
    m_value = std::move(value);
    m_caption = std::move(caption);
    setAccessibleName(m_value + QStringLiteral(", ") + m_caption);
    update();
}

bool VerdictSparkline::isStub(int slot) const
{
    // A slot without a sample is a stub, so a short list fills from the left. A sample of 0 is not
    // a stub: it has the same least height but keeps the tint.
    return slot < 0 || slot >= static_cast<int>(m_bars.size());
}

double VerdictSparkline::barHeight(int slot) const
{
    const double h = isStub(slot) ? 0 : verdictFraction(m_bars[static_cast<std::size_t>(slot)]);
    // Measured from the design's diameter, not the drawn one: at 136 a sample of 0.5 stands 21.76
    // high. The floor of 3 keeps empty slots visible.
    return std::max(h * diameter() * 0.32, 3.0);
}

void VerdictSparkline::paintVisual(QPainter& p)
{
    const ThemeColors& c = colors();
    const QRectF f = frameRect();
    p.fillPath(PaintKit::continuousRoundedRect(f, 12), c.panel);
    PaintKit::strokeInside(p, f, 12, 0.5, c.border);

    const QRectF inner = f.adjusted(12, 12, -12, -12);
    const PaintKit::FittedText value = PaintKit::fitTextWhole(
        m_value, AppFont::system(diameter() * 0.17, QFont::Bold), inner.width(), 0.5);
    // This picture does not go through paintMiddle, so it must record the drawn value itself.
    m_shownValue = value.text;
    const QFontMetricsF vm(value.font);
    p.setFont(value.font);
    p.setPen(c.fg);
    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), vm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, value.text);
    const Fitted caption = fitCaption(m_caption, inner.width(), 0.7);
    p.setFont(caption.font);
    p.setPen(c.muted);
    p.drawText(QRectF(inner.left(), inner.top() + vm.height() + 8, inner.width(), caption.height),
               Qt::AlignLeft | Qt::TextWordWrap, m_caption);

    const double gap = 4;
    // Eight bars have seven gaps between them: an inner width of 112 loses 28 and leaves 10.5 for
    // each bar. Samples past the eighth are not drawn.
    const double slotWidth = (inner.width() - gap * (barCount - 1)) / barCount;
    for (int i = 0; i < barCount; ++i) {
        const double h = barHeight(i);
        const QRectF bar(inner.left() + i * (slotWidth + gap), inner.bottom() - h, slotWidth, h);
        p.fillPath(PaintKit::continuousRoundedRect(bar, 2),
                   isStub(i) ? withOpacity(c.border, 0.5) : m_tint);
    }
}

} // namespace varnelle
