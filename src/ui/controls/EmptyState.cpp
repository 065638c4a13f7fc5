/*
 * Paints a symbol, a title and an optional message as one centred block, and supplies the default
 * symbols and colours for each kind of placeholder. The geometry comes from layout(), which the
 * painting, the symbol's square, the reported rows and the size hints all call, so a change there
 * moves them together. The title's and message's kept line stores serve measuring, row reporting
 * and drawing alike, so the same font and width must be used in each. The content is set once in
 * the constructor, which also builds the accessible name from it.
 */
#include "ui/controls/EmptyState.h"

#include "core/text/QtStrings.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {
constexpr double kSymbolSize = 40;
constexpr double kStateGap = 12;
constexpr double kStatePadding = 24;
constexpr double kMessageMaxWidth = 360;

} // namespace

EmptyStateContent EmptyStateContent::unavailable(Section section, std::string_view /*platform*/)
{
    EmptyStateContent c;
    c.kind = Kind::unavailable;
    c.title = QStringLiteral("Nothing to show here yet");
    c.message = QStringLiteral("Varnelle doesn't have enough to show on ") +
                qs(varnelle::title(section)) + QStringLiteral(" yet on this device.");
    // Naming the section's own symbol here means defaultSymbol() is not consulted, while the kind
    // still gives the faint icon colour.
    c.systemImage = std::string(varnelle::symbolName(section));
    return c;
}

std::string_view EmptyStateContent::defaultSymbol(Kind kind)
{
    switch (kind) {
    case Kind::clean:
        return "checkmark.seal.fill";
    case Kind::unavailable:
        return "lock.slash";
    case Kind::info:
        break;
    }
    return "tray";
}

QColor EmptyStateContent::iconColor(Kind kind, const ThemeColors& colors)
{
    switch (kind) {
    case Kind::clean:
        return colors.success;
    case Kind::unavailable:
        return colors.faint;
    case Kind::info:
        break;
    }
    return colors.muted;
}

// The view points into systemImage when one is set, so it must not outlive this content or a
// change to that string.
std::string_view EmptyStateContent::symbolName() const
{
    if (systemImage)
        return *systemImage;
    return defaultSymbol(kind);
}

// The symbol is looked up through m_content because `content` has already been moved from; this
// relies on m_content being declared before m_symbolAhead.
EmptyState::EmptyState(EmptyStateContent content, QWidget* parent)
    : ThemedWidget(parent), m_content(std::move(content)),
      m_symbolAhead(SymbolCatalog::readAhead({std::string(m_content.symbolName())}))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // One accessible element that says its texts together.
    QString spoken = m_content.title;
    if (m_content.message)
        spoken += QStringLiteral(", ") + *m_content.message;
    setAccessibleName(spoken);
}

// The widget's height affects only `top`, never `total`, so heightForWidth() can call this before
// the widget has its final height. At width 300 the inner width is 252 and the message takes all
// of it; at 600 the inner width is 552 and the message stays at 360, centred from x = 120.
EmptyState::Layout EmptyState::layout(double width) const
{
    Layout l;
    // Keeps the wrapping width positive when the widget is narrower than its two paddings.
    const double inner = std::max(1.0, width - 2 * kStatePadding);
    const double titleHeight = m_titleLines.height(m_content.title, AppFont::heading(), inner);
    l.total = kSymbolSize + kStateGap + titleHeight;
    const double mw = std::min(inner, kMessageMaxWidth);
    double messageHeight = 0;
    if (m_content.message) {
        messageHeight = m_messageLines.height(*m_content.message, AppFont::body(), mw);
        l.total += kStateGap + messageHeight;
    }
    // When the block is taller than the room, it starts at the top padding and runs over at the
    // bottom instead of losing its symbol above the edge.
    l.top = std::max(kStatePadding, (height() - l.total) / 2.0);
    l.title = QRectF(kStatePadding, l.top + kSymbolSize + kStateGap, inner, titleHeight);
    if (m_content.message)
        l.message = QRectF((width - mw) / 2.0, l.title.bottom() + kStateGap, mw, messageHeight);
    return l;
}

int EmptyState::heightForWidth(int width) const
{
    return PaintKit::pixelExtent(layout(width).total + 2 * kStatePadding);
}

QRectF EmptyState::symbolRect() const
{
    const Layout l = layout(width());
    return QRectF((width() - kSymbolSize) / 2.0, l.top, kSymbolSize, kSymbolSize);
}

std::vector<std::pair<int, int>> EmptyState::drawnRows() const
{
    const Layout l = layout(width());
    std::vector<std::pair<int, int>> rows;
    // Rounds outwards, so a pixel row that is only partly covered still counts: 24.4 to 40.2
    // becomes 24 to 41.
    const auto add = [&rows](double top, double bottom) {
        rows.emplace_back(static_cast<int>(std::floor(top)), static_cast<int>(std::ceil(bottom)));
    };
    add(l.top, l.top + kSymbolSize);
    for (const auto& [top, bottom] :
         m_titleLines.lineSpans(m_content.title, AppFont::heading(), l.title.width()))
        add(l.title.top() + top, l.title.top() + bottom);
    if (m_content.message)
        for (const auto& [top, bottom] :
             m_messageLines.lineSpans(*m_content.message, AppFont::body(), l.message.width()))
            add(l.message.top() + top, l.message.top() + bottom);
    return rows;
}

QSize EmptyState::sizeHint() const
{
    // 408 wide, which leaves exactly the message's full 360 between the paddings.
    const double w = kMessageMaxWidth + 2 * kStatePadding;
    Layout l = layout(w);
    return QSize(static_cast<int>(w), PaintKit::pixelExtent(l.total + 2 * kStatePadding));
}

QSize EmptyState::minimumSizeHint() const
{
    return QSize(static_cast<int>(2 * kStatePadding + 80),
                 static_cast<int>(2 * kStatePadding + kSymbolSize));
}

void EmptyState::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = colors();
    const Layout l = layout(width());
    SymbolCatalog::paint(p, symbolRect(), m_content.symbolName(),
                         EmptyStateContent::iconColor(m_content.kind, c));
    m_titleLines.draw(p, l.title, m_content.title, AppFont::heading(), c.fg, Qt::AlignHCenter);
    if (m_content.message)
        m_messageLines.draw(p, l.message, *m_content.message, AppFont::body(), c.muted,
                            Qt::AlignHCenter);
}

} // namespace varnelle
