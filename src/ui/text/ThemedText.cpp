#include "ui/text/ThemedText.h"

#include "ui/motion/AnimationDriver.h"
#include "ui/surfaces/PaintKit.h"
#include "ui/surfaces/SymbolCatalog.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

ThemedText::ThemedText(const QString& text, const QFont& font, ColorRole color, QWidget* parent,
                       Wrap wrap, Qt::Alignment alignment)
    : ThemedWidget(parent), m_text(text), m_color(std::move(color)), m_wrap(wrap),
      m_alignment(alignment)
{
    // Measured and painted with font(), so a screen's setFont() takes effect.
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(wrap == Wrap::wrap);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void ThemedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    // Only the span of the old and the new words is drawn again (all of a paragraph), and the
    // page around is measured again only when the size its layout takes changed.
    const auto before = TextRemeasure::shape(this);
    const QRect oldSpan = m_wrap == Wrap::singleLine ? lineSpan(m_text) : rect();
    m_text = text;
    setAccessibleName(text);
    m_remeasure.changed(this, before);
    update(m_wrap == Wrap::singleLine ? oldSpan.united(lineSpan(m_text)) : rect());
}

void ThemedText::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    m_remeasure.resized(this, event);
}

QRectF ThemedText::textBox() const
{
    const double w = textWidth(width());
    double x = 0;
    if (m_alignment & Qt::AlignHCenter)
        x = (width() - w) / 2.0;
    else if (m_alignment & Qt::AlignRight)
        x = width() - w;
    return QRectF(x, 0, w, height());
}

QRect ThemedText::lineSpan(const QString& text) const
{
    // The box paintEvent draws in, narrowed to the words' advance where the alignment says
    // where they sit; a couple of pixels either side hold what a glyph draws past its advance.
    const QRectF box = textBox();
    const double w = box.width();
    double x = box.left();
    const double advance = std::min(
        text == m_text ? measures().advance : QFontMetricsF(font()).horizontalAdvance(text), w);
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    if (horizontal == Qt::AlignHCenter)
        x += (w - advance) / 2.0;
    else if (horizontal == Qt::AlignRight)
        x += w - advance;
    else if (horizontal != Qt::AlignLeft || layoutDirection() == Qt::RightToLeft)
        return rect(); // where the words sit depends on them or on the writing direction
    constexpr int overhang = 2;
    return QRectF(x, 0, advance, height()).toAlignedRect().adjusted(-overhang, 0, overhang, 0) &
           rect();
}

void ThemedText::setMaximumTextWidth(double width)
{
    m_maxWidth = width;
    m_measures.wrapWidth = -1;
    updateGeometry();
    update();
}

double ThemedText::textWidth(double available) const
{
    return std::max(1.0, std::min(available, m_maxWidth));
}

const ThemedText::Measures& ThemedText::measures() const
{
    if (m_measured && m_measures.text == m_text && m_measures.font == font())
        return m_measures;
    const QFontMetricsF fm(font());
    // New words in the same font (a reading that changed) keep the font's own measures.
    const bool sameFont = m_measured && m_measures.font == font();
    const double ellipsis =
        sameFont ? m_measures.ellipsis : fm.horizontalAdvance(QStringLiteral("…"));
    const double lineHeight = sameFont ? m_measures.lineHeight : fm.height();
    // Taken from the words shaped for drawing them where it can be: shaped once, not once to
    // measure and again to draw.
    const auto advance =
        m_layout.lineAdvance(font(), layoutDirection(), m_text, m_wrap == Wrap::singleLine);
    m_measures = {m_text, font(), advance ? *advance : fm.horizontalAdvance(m_text), ellipsis,
                  lineHeight};
    m_measured = true;
    return m_measures;
}

int ThemedText::heightForWidth(int width) const
{
    const auto& measured = measures();
    if (m_wrap == Wrap::singleLine)
        return static_cast<int>(std::ceil(measured.lineHeight));
    if (measured.wrapWidth != width) {
        // Measured with the words kept for drawing: new words are shaped once, whatever the
        // widths they are measured at and drawn at (another width only breaks the same glyphs
        // into lines again).
        const double height =
            m_layout.wrappedHeight(font(), layoutDirection(), textWidth(width), m_text);
        m_measures.wrappedHeight =
            static_cast<int>(std::ceil(std::max(height, measured.lineHeight)));
        m_measures.wrapWidth = width;
    }
    return m_measures.wrappedHeight;
}

QSize ThemedText::sizeHint() const
{
    const double natural = std::min(measures().advance + 1, m_maxWidth);
    const int w = static_cast<int>(std::ceil(natural));
    return {w, heightForWidth(w)};
}

QSize ThemedText::minimumSizeHint() const
{
    const auto& measured = measures();
    if (m_wrap == Wrap::singleLine)
        return {static_cast<int>(measured.ellipsis + 1),
                static_cast<int>(std::ceil(measured.lineHeight))};
    return {40, static_cast<int>(std::ceil(measured.lineHeight))};
}

void ThemedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(m_color(colors()));
    const QRectF box = textBox();
    const double w = box.width();
    if (m_wrap == Wrap::singleLine) {
        // Words that fit are shown whole, as elidedText would find after shaping them again
        // (unless they hold variants of different lengths, which it chooses among).
        if (m_elided.text != m_text || m_elided.width != w || m_elided.font != font())
            m_elided = {m_text,
                        measures().advance <= w && !m_text.contains(QChar(0x9c))
                            ? m_text
                            : QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, w),
                        font(), w};
        m_layout.draw(p, box, Qt::TextSingleLine | Qt::AlignVCenter | m_alignment, m_elided.shown);
        return;
    }
    m_layout.draw(p, box, Qt::TextWordWrap | Qt::AlignTop | m_alignment, m_text);
}

SymbolView::SymbolView(std::string name, double size, ThemedText::ColorRole color, QWidget* parent,
                       QSize frame)
    : ThemedWidget(parent), m_name(std::move(name)), m_size(size), m_color(std::move(color))
{
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(frame.isValid() ? frame : QSize(side, side));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    SymbolCatalog::paint(p, square, m_name, m_color(colors()));
}

BusyIndicator::BusyIndicator(ThemedText::ColorRole color, QWidget* parent, AnimationDriver* driver)
    : ThemedWidget(parent), m_color(std::move(color)), m_turn(new AnimatedValue(this, 0, driver))
{
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Working"));
}

void BusyIndicator::start()
{
    if (reduceMotion()) {
        m_turn->set(0);
        return;
    }
    m_turn->set(0);
    m_turn->animateTo(1, Animation::linear(1.0).repeatForever(false));
}

void BusyIndicator::appeared()
{
    start();
}

void BusyIndicator::reduceMotionChanged(bool)
{
    start();
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = m_color(colors());
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(PaintKit::withOpacity(c, 0.3), 2));
    p.drawEllipse(r);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    const int start = static_cast<int>(std::lround(-m_turn->value() * 360 * 16)) + 90 * 16;
    p.drawArc(r, start, 100 * 16);
}

} // namespace varnelle
