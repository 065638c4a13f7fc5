#include "ui/scan/WrappedText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace varnelle {

namespace {
constexpr int kFlags = Qt::TextWordWrap | Qt::AlignTop;
}

WrappedText::WrappedText(QString text, QFont font, ColorRole color, QWidget* parent,
                         Qt::Alignment alignment)
    : ThemedWidget(parent), m_text(std::move(text)), m_font(std::move(font)),
      m_color(std::move(color)), m_alignment(alignment)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_text);
}

void WrappedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    const auto before = TextRemeasure::shape(this);
    m_text = text;
    setAccessibleName(m_text);
    m_remeasure.changed(this, before);
    update();
}

void WrappedText::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    m_remeasure.resized(this, event);
}

void WrappedText::refreshMeasures() const
{
    if (m_measures.taken && m_measures.text == m_text)
        return;
    m_measures = Measures{};
    m_measures.text = m_text;
    m_measures.taken = true;
}

double WrappedText::advance() const
{
    refreshMeasures();
    if (!m_measures.advance) {
        // From the words shaped for measuring and drawing them, where it can be.
        const auto advance = m_layout.lineAdvance(m_font, layoutDirection(), m_text, false);
        m_measures.advance = advance ? *advance : QFontMetricsF(m_font).horizontalAdvance(m_text);
    }
    return *m_measures.advance;
}

WrappedText::Wrapped WrappedText::wrapped(int width) const
{
    refreshMeasures();
    // Two widths are asked for again and again: the natural one and the one given.
    auto& heights = m_measures.heights;
    for (const auto& known : heights)
        if (known.width == width)
            return known;
    int lines = 0;
    const double height =
        m_layout.wrappedHeight(m_font, layoutDirection(), std::max(width, 1), m_text, &lines);
    heights[1] = heights[0];
    heights[0] = {width, static_cast<int>(std::ceil(height)), lines};
    return heights[0];
}

int WrappedText::heightForWidth(int width) const
{
    return wrapped(width).height;
}

QSize WrappedText::sizeHint() const
{
    constexpr int widest = 480;
    // Words that wrap twice at the widest natural width take more than that on one line: the
    // width is known without measuring the whole line (a line of its own, which costs as much
    // as laying the paragraph out). A line break of the text's own says nothing of the kind.
    const auto atWidest = wrapped(widest);
    if (atWidest.lines >= 3 && !m_text.contains(u'\n') && !m_text.contains(QChar::LineSeparator) &&
        !m_text.contains(QChar::ParagraphSeparator))
        return {widest, atWidest.height};
    const int w = static_cast<int>(std::ceil(std::min(advance(), double(widest))));
    return {w, heightForWidth(w)};
}

QSize WrappedText::minimumSizeHint() const
{
    const QFontMetricsF fm(m_font);
    return {static_cast<int>(std::ceil(fm.averageCharWidth() * 8)),
            static_cast<int>(std::ceil(fm.height()))};
}

void WrappedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color(colors()));
    m_layout.draw(p, QRectF(rect()), kFlags | static_cast<int>(m_alignment), m_text);
}

AccessibleInfo WrappedText::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::StaticText;
    info.name = accessibleName().isEmpty() ? m_text : accessibleName();
    return info;
}

} // namespace varnelle
