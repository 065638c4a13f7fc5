/*
 * Lays out and paints a heading block of eyebrow, title and subtitle on the left, with a mode
 * control and other widgets at the right edge. The row's widgets set how much width the text gets,
 * and metrics() turns that into baselines, tops and the total height. Painting, hit geometry,
 * height queries and widget placement all start from metrics(), so they agree at any given width.
 * Invisible word elements are laid over the painted text for screen readers. Adding a widget
 * places the row and announces new size hints; a resize places both the row and the word elements.
 */
#include "ui/controls/SectionHeader.h"

#include "core/text/QtStrings.h"
#include "ui/text/Eyebrow.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace varnelle {

namespace {

constexpr double kHeaderLineGap = 4;
constexpr double kItemSpacing = 8; // between the row's items
constexpr double kMinSpacer = 12;
// The smallest share of its base size that the title may be fitted to.
constexpr double kTitleMinScale = 0.7;

// The size an item takes: its hint within the limits set on it (a minimum or fixed width
// above the hint among them), which is what resize() gives it anyway.
QSize itemSize(const QWidget* item)
{
    return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
}

// Measuring, fitting and painting all start from this font; using another in one of them would put
// the title off its measured line.
QFont titleBaseFont()
{
    return PaintKit::tracked(AppFont::title(), AppFont::displayTracking);
}

} // namespace

SectionHeader::SectionHeader(std::optional<QString> eyebrow, const QString& title,
                             std::optional<QString> subtitle, QWidget* parent)
    : ThemedWidget(parent), m_eyebrow(std::move(eyebrow)), m_title(title),
      m_subtitle(std::move(subtitle))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_title);
    // Made before any control, so a reader meets the words first.
    if (m_eyebrow) {
        m_spokenEyebrow = new SpokenWords(QAccessible::StaticText, this);
        m_spokenEyebrow->setWords(*m_eyebrow);
    }
    m_spokenTitle = new SpokenWords(QAccessible::Heading, this);
    m_spokenTitle->setWords(m_title);
    if (m_subtitle) {
        m_spokenSubtitle = new SpokenWords(QAccessible::StaticText, this);
        m_spokenSubtitle->setWords(*m_subtitle);
    }
}

SectionHeader::SectionHeader(Section section, QWidget* parent)
    : SectionHeader(QStringLiteral("Varnelle"), qs(varnelle::title(section)),
                    qs(varnelle::subtitle(section)), parent)
{
}

AccessibleInfo SectionHeader::accessibleInfo() const
{
    QStringList parts;
    if (m_eyebrow)
        parts << *m_eyebrow;
    parts << m_title;
    if (m_subtitle)
        parts << *m_subtitle;
    AccessibleInfo info;
    info.role = QAccessible::Grouping;
    info.name = parts.join(QStringLiteral(", "));
    return info;
}

// The previous control is hidden but neither deleted nor reparented, so it stays a child of the
// header. Passing null leaves the header without a mode control.
void SectionHeader::setModeControl(QWidget* control)
{
    if (m_mode)
        m_mode->hide();
    m_mode = control;
    if (control) {
        control->setParent(this);
        // setParent() hides a widget, so it has to be shown again explicitly.
        control->show();
    }
    layoutTrailing();
    updateGeometry();
}

void SectionHeader::addTrailing(QWidget* widget)
{
    if (!widget)
        return;
    widget->setParent(this);
    widget->show();
    m_trailing.emplace_back(widget);
    layoutTrailing();
    updateGeometry();
}

// The mode control comes first, then the others in the order they were added; entries that have
// become null are skipped. This is the left-to-right order on screen.
std::vector<QWidget*> SectionHeader::trailingItems() const
{
    std::vector<QWidget*> items;
    if (m_mode)
        items.push_back(m_mode);
    for (const auto& w : m_trailing)
        if (w)
            items.push_back(w);
    return items;
}

// Every item carries one gap, the last included: widths of 60 and 40 give 116.
double SectionHeader::trailingWidth() const
{
    double w = 0;
    for (QWidget* item : trailingItems())
        w += itemSize(item).width() + kItemSpacing;
    return w;
}

SectionHeader::Metrics SectionHeader::metrics(double width) const
{
    Metrics m;
    // At a width of 480 with items of 60 and 40, the text gets 480 - 116 - 12 - 8 = 344. The 20
    // are held back even without items, and a crowded header gives 0 rather than a negative width.
    m.textWidth = std::max(0.0, width - trailingWidth() - kMinSpacer - kItemSpacing);

    double y = 0;
    if (m_eyebrow) {
        const QFontMetricsF fm(Eyebrow::font());
        m.eyebrowBaseline = fm.ascent();
        y = fm.height() + kHeaderLineGap;
    }
    // The line's height comes from the unshrunk font, so a title that shrinks to fit changes
    // neither the header's height nor its baseline.
    const QFontMetricsF tm(titleBaseFont());
    m.titleTop = y;
    m.titleBaseline = y + tm.ascent();
    y += tm.height();
    if (m_subtitle) {
        y += kHeaderLineGap;
        m.subtitleTop = y;
        // Wrapping needs a positive width even when the items leave the text none.
        m.subtitleHeight = subtitleHeight(std::max(1.0, m.textWidth));
        y += m.subtitleHeight;
    }

    // Trailing items hang from the first baseline; one taller than the text above that
    // baseline pushes the text down.
    const double firstLineBaseline = m_eyebrow ? m.eyebrowBaseline : m.titleBaseline;
    double push = 0;
    double bottom = y;
    for (QWidget* item : trailingItems()) {
        const auto* provider = dynamic_cast<const BaselineProvider*>(item);
        const double h = itemSize(item).height();
        // An item that offers no baseline is aligned by its middle.
        const double itemBaseline = provider ? provider->firstBaseline() : h / 2.0;
        // With the first baseline at 12, a plain item 32 high has its middle at 16, so the text
        // moves down by 4 and the item starts at 0. Its bottom is 12 - 16 + 32 = 28 before the
        // shift, and adding the 4 gives a header at least 32 high.
        push = std::max(push, itemBaseline - firstLineBaseline);
        bottom = std::max(bottom, firstLineBaseline - itemBaseline + h);
    }
    m.textTop = std::max(0.0, push);
    m.height = std::ceil(std::max(y, bottom) + m.textTop);
    return m;
}

double SectionHeader::subtitleHeight(double width) const
{
    // The layout asks for the header's height whenever anything on the page is measured
    // again; laying the wrapped subtitle out anew each time would shape the same words again.
    const QFont font = AppFont::body();
    // Only the last width and font are remembered. The subtitle's words are not part of the check,
    // so code that changes them must also discard this measure.
    if (m_subtitleMeasure.width != width || m_subtitleMeasure.font != font)
        m_subtitleMeasure = {
            width, font, m_subtitle ? PaintKit::wrappedTextHeight(*m_subtitle, font, width) : 0};
    return m_subtitleMeasure.height;
}

// Includes the downward push from tall items, so a neighbour aligned to the header follows the
// text where it is really drawn.
int SectionHeader::firstBaseline() const
{
    const Metrics m = metrics(width());
    return static_cast<int>(
        std::round(m.textTop + (m_eyebrow ? m.eyebrowBaseline : m.titleBaseline)));
}

QRectF SectionHeader::titleRect() const
{
    const Metrics m = metrics(width());
    const QFontMetricsF tm(titleBaseFont());
    return QRectF(0, m.textTop + m.titleTop, m.textWidth, tm.height());
}

QFont SectionHeader::titleFont() const
{
    return PaintKit::fitText(m_title, titleBaseFont(), metrics(width()).textWidth, kTitleMinScale)
        .font;
}

QString SectionHeader::displayedTitle() const
{
    return PaintKit::fitText(m_title, titleBaseFont(), metrics(width()).textWidth, kTitleMinScale)
        .text;
}

int SectionHeader::heightForWidth(int width) const
{
    // metrics() has already rounded the height up, so the cast cuts nothing off.
    return static_cast<int>(metrics(width).height);
}

QSize SectionHeader::sizeHint() const
{
    const int w = std::max(width(), 480);
    return QSize(w, heightForWidth(w));
}

QSize SectionHeader::minimumSizeHint() const
{
    // Leaves 40 pixels for the text beside the items and the fixed gaps. The height is worked out
    // for the current width, not for this minimum.
    return QSize(static_cast<int>(trailingWidth() + kMinSpacer + kItemSpacing + 40),
                 heightForWidth(width()));
}

void SectionHeader::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    layoutTrailing();
    placeWords();
}

// Gives the screen reader elements the rectangles of the painted words. toAlignedRect() grows each
// one to whole pixels so no part of the text is left out, and an absent eyebrow or subtitle has no
// element to place.
void SectionHeader::placeWords()
{
    const Metrics m = metrics(width());
    const double left = 0;
    const auto place = [&](SpokenWords* words, double top, double height) {
        if (words)
            words->setGeometry(QRectF(left, m.textTop + top, m.textWidth, height).toAlignedRect());
    };
    place(m_spokenEyebrow, 0, QFontMetricsF(Eyebrow::font()).height());
    const QRectF title = titleRect();
    m_spokenTitle->setGeometry(title.toAlignedRect());
    place(m_spokenSubtitle, m.subtitleTop, m.subtitleHeight);
}

// Works from the right edge inwards, so the items are walked backwards. At a width of 480, a mode
// control of 60 and one trailing item of 40 land at x = 372 and x = 440, with 8 between them.
void SectionHeader::layoutTrailing()
{
    const Metrics m = metrics(width());
    const double baseline = m.textTop + (m_eyebrow ? m.eyebrowBaseline : m.titleBaseline);
    double x = width();
    const auto items = trailingItems();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        QWidget* item = *it;
        const QSize hint = itemSize(item);
        x -= hint.width();
        const auto* provider = dynamic_cast<const BaselineProvider*>(item);
        // Size first: a provider's baseline depends on its height.
        item->resize(hint);
        const double itemBaseline = provider ? provider->firstBaseline() : hint.height() / 2.0;
        // x itself stays unrounded, so rounding one item's position does not carry over to the
        // next.
        item->move(static_cast<int>(std::round(x)),
                   static_cast<int>(std::round(baseline - itemBaseline)));
        x -= kItemSpacing;
    }
}

void SectionHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const ThemeColors& c = colors();
    const Metrics m = metrics(width());

    if (m_eyebrow)
        Eyebrow::draw(p, QPointF(0, m.textTop + m.eyebrowBaseline), *m_eyebrow, c, m.textWidth);
    // The text is cut or shrunk to the width, but drawn on the baseline of the unshrunk font,
    // where layoutTrailing() lines up the items when there is no eyebrow.
    const auto& fitted = m_titleLine.fitted(m_title, titleBaseFont(), m.textWidth, kTitleMinScale);
    m_titleLine.draw(p, QPointF(0, m.textTop + m.titleBaseline), fitted.text, fitted.font, c.fg);

    if (m_subtitle) {
        m_subtitleLines.draw(p, QRectF(0, m.textTop + m.subtitleTop, m.textWidth, m.subtitleHeight),
                             *m_subtitle, AppFont::body(), c.muted, Qt::AlignLeft);
    }
}

} // namespace varnelle
