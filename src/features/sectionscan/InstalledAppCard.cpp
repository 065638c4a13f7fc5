/*
 * Draws an application as a small glass card, with its icon beside a name and a size line, and
 * lays such cards out in a grid. A card keeps its own copy of the item, and its spoken label,
 * measured size and painting are all worked out from that copy. The icon is the one part that
 * changes later: a callback swaps it and asks for a repaint. Measuring and painting share the same
 * fonts, text height and size wording, so they have to be changed together.
 */
#include "features/sectionscan/InstalledAppCard.h"

#include "features/sectionscan/InstalledAppList.h"
#include "shell/InstalledAppIcon.h"
#include "ui/surfaces/GlassSurface.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

// Drawn for an application whose icon the icon theme cannot give.
constexpr std::string_view fallbackSymbol = "square.grid.2x2";

// Height of the name line stacked on the size line. It sets the card's height and centres the text
// when painting, so its two fonts must be the ones paintEvent draws with.
double textHeight()
{
    return QFontMetricsF(AppFont::caption()).height() +
           QFontMetricsF(InstalledAppCard::sizeFont()).height();
}

} // namespace

// The item is moved into m_item, which is declared before m_icon and so is initialised first. The
// icon lookup therefore reads the member's path, since the parameter has been moved from.
InstalledAppCard::InstalledAppCard(ScanItem item, QWidget* parent)
    : ThemedWidget(parent), m_item(std::move(item)), m_icon(installedAppIcon(m_item.path, parent))
{
    // The generic icon stands in until the app's own is read.
    onAppIconsArrived(this, [this] {
        const QIcon icon = installedAppIcon(m_item.path, this);
        // An equal cache key means the same icon is already held, so the card skips the repaint.
        if (icon.cacheKey() == m_icon.cacheKey())
            return;
        m_icon = icon;
        update();
    });
    installAccessibleElements();
    setObjectName(QStringLiteral("installedAppCard"));
    setAccessibleName(accessibleLabel(m_item));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// An unmeasured item gets a full phrase here, while the painted line takes its wording from
// InstalledAppList::sizeLabel.
QString InstalledAppCard::accessibleLabel(const ScanItem& item)
{
    return QString::fromStdString(item.displayName) + QStringLiteral(", ") +
           (item.isSizeMeasured ? InstalledAppList::sizeLabel(item)
                                : QStringLiteral("size still being calculated"));
}

QColor InstalledAppCard::sizeColor(const ScanItem& item, const ThemeColors& colors)
{
    return item.isSizeMeasured ? colors.muted : colors.faint;
}

QFont InstalledAppCard::sizeFont()
{
    return AppFont::monospaced(11, QFont::Normal);
}

AccessibleInfo InstalledAppCard::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::StaticText;
    info.name = accessibleLabel(m_item);
    return info;
}

QSize InstalledAppCard::sizeHint() const
{
    // The taller of icon and text decides: with text no higher than 28 the card is 8 + 28 + 8 = 44
    // high, and larger fonts make it grow.
    const double h = 2 * padding + std::max(iconSide, textHeight());
    const double words =
        std::max(QFontMetricsF(AppFont::caption())
                     .horizontalAdvance(QString::fromStdString(m_item.displayName)),
                 QFontMetricsF(sizeFont()).horizontalAdvance(InstalledAppList::sizeLabel(m_item)));
    // Rounded up, because cutting off a fraction could leave the longer line too little room and
    // elide it.
    return QSize(static_cast<int>(std::ceil(2 * padding + iconSide + spacing + words)),
                 static_cast<int>(std::ceil(h)));
}

QSize InstalledAppCard::minimumSizeHint() const
{
    // Leaves 40 for the words, 92 in all; longer text is elided when painted.
    return QSize(static_cast<int>(2 * padding + iconSide + spacing + 40), sizeHint().height());
}

void InstalledAppCard::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const ThemeColors& c = colors();
    GlassSurface::paintKeptCard(p, size(), devicePixelRatioF(), cornerRadius, c,
                                reduceTransparency(), event->region());
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF icon(padding, (height() - iconSide) / 2.0, iconSide, iconSide);
    if (!m_icon.isNull())
        m_icon.paint(&p, icon.toAlignedRect());
    else
        SymbolCatalog::paint(p, icon.adjusted(4, 4, -4, -4), fallbackSymbol, c.accentText);

    // With the icon's right edge at 36, text starts at 44; a card 150 wide leaves 150 - 8 - 44 =
    // 98 for it. A very narrow card gives zero, not a negative width.
    const double x = icon.right() + spacing;
    const double w = std::max(0.0, width() - padding - x);
    const QFontMetricsF name(AppFont::caption());
    const QFontMetricsF figure(sizeFont());
    double y = (height() - textHeight()) / 2.0;
    // y is the top of a line, and adding the font's ascent gives the baseline the text is placed
    // on.
    PaintKit::drawTextLine(
        p, QPointF(x, y + name.ascent()),
        name.elidedText(QString::fromStdString(m_item.displayName), Qt::ElideRight, w),
        AppFont::caption(), c.fg);
    y += name.height();
    PaintKit::drawTextLine(
        p, QPointF(x, y + figure.ascent()),
        figure.elidedText(InstalledAppList::sizeLabel(m_item), Qt::ElideRight, w), sizeFont(),
        sizeColor(m_item, c));
}

// Each card is created as a child of the grid, so Qt's parent ownership deletes it and m_cards
// only refers to it. Cards follow the order of the items.
InstalledAppGrid::InstalledAppGrid(const std::vector<ScanItem>& items, QWidget* parent)
    : EqualCellGrid(minColumnWidth, gap, 3, parent)
{
    setObjectName(QStringLiteral("installedAppGrid"));
    for (const ScanItem& item : items)
        m_cards.push_back(new InstalledAppCard(item, this));
    setCells({m_cards.begin(), m_cards.end()});
}

// Static, so a column count can be had without building a grid. Two columns of minimum width need
// 150 + 8 + 150 = 308.
int InstalledAppGrid::columnCount(double width)
{
    return columnsFor(width, minColumnWidth, gap);
}

} // namespace varnelle
