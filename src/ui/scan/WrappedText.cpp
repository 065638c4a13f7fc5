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
    if (m_measures.text == m_text && m_measures.advance >= 0)
        return;
    m_measures = Measures{};
    m_measures.text = m_text;
    m_measures.advance = QFontMetricsF(m_font).horizontalAdvance(m_text);
}

int WrappedText::heightForWidth(int width) const
{
    refreshMeasures();
    // Two widths are asked for again and again: the natural one and the one given.
    auto& heights = m_measures.heights;
    for (const auto& [measuredWidth, height] : heights)
        if (measuredWidth == width)
            return height;
    const int height = static_cast<int>(
        std::ceil(m_layout.wrappedHeight(m_font, layoutDirection(), std::max(width, 1), m_text)));
    heights[1] = heights[0];
    heights[0] = {width, height};
    return height;
}

QSize WrappedText::sizeHint() const
{
    refreshMeasures();
    const int w = static_cast<int>(std::ceil(std::min(m_measures.advance, 480.0)));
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
