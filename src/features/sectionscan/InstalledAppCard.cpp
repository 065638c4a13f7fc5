#include "features/sectionscan/InstalledAppCard.h"

#include "features/sectionscan/InstalledAppIcon.h"
#include "features/sectionscan/InstalledAppList.h"
#include "ui/AppFont.h"
#include "ui/GlassSurface.h"
#include "ui/PaintKit.h"
#include "ui/SymbolCatalog.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

// Drawn for an application whose icon the icon theme cannot give.
constexpr std::string_view fallbackSymbol = "square.grid.2x2";

double textHeight()
{
    return QFontMetricsF(AppFont::caption()).height() +
           QFontMetricsF(InstalledAppCard::sizeFont()).height();
}

} // namespace

InstalledAppCard::InstalledAppCard(ScanItem item, QWidget* parent)
    : ThemedWidget(parent), m_item(std::move(item)), m_icon(installedAppIcon(m_item.path))
{
    installAccessibleElements();
    setObjectName(QStringLiteral("installedAppCard"));
    setAccessibleName(accessibleLabel(m_item));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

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
    const double h = 2 * padding + std::max(iconSide, textHeight());
    const double words =
        std::max(QFontMetricsF(AppFont::caption())
                     .horizontalAdvance(QString::fromStdString(m_item.displayName)),
                 QFontMetricsF(sizeFont()).horizontalAdvance(InstalledAppList::sizeLabel(m_item)));
    return QSize(static_cast<int>(std::ceil(2 * padding + iconSide + spacing + words)),
                 static_cast<int>(std::ceil(h)));
}

QSize InstalledAppCard::minimumSizeHint() const
{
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

    const double x = icon.right() + spacing;
    const double w = std::max(0.0, width() - padding - x);
    const QFontMetricsF name(AppFont::caption());
    const QFontMetricsF figure(sizeFont());
    double y = (height() - textHeight()) / 2.0;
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

InstalledAppGrid::InstalledAppGrid(const std::vector<ScanItem>& items, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("installedAppGrid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (const ScanItem& item : items)
        m_cards.push_back(new InstalledAppCard(item, this));
}

int InstalledAppGrid::columnCount(double width)
{
    return std::max(1, static_cast<int>(std::floor((width + gap) / (minColumnWidth + gap))));
}

int InstalledAppGrid::heightForWidth(int width) const
{
    if (m_cards.empty())
        return 0;
    const int columns = columnCount(width);
    const int rows = static_cast<int>((m_cards.size() + columns - 1) / columns);
    const int cardH = m_cards.front()->sizeHint().height();
    return rows * cardH + (rows - 1) * static_cast<int>(gap);
}

QSize InstalledAppGrid::sizeHint() const
{
    const int w = static_cast<int>(3 * minColumnWidth + 2 * gap);
    return {w, heightForWidth(w)};
}

QSize InstalledAppGrid::minimumSizeHint() const
{
    const int w = static_cast<int>(minColumnWidth);
    return {w, heightForWidth(w)};
}

void InstalledAppGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void InstalledAppGrid::place()
{
    if (m_cards.empty())
        return;
    const int columns = columnCount(width());
    const double columnWidth = (width() - (columns - 1) * gap) / columns;
    const int cardH = m_cards.front()->sizeHint().height();
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        const int column = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        m_cards[i]->setGeometry(QRectF(column * (columnWidth + gap), row * (cardH + gap),
                                       columnWidth, cardH)
                                    .toAlignedRect());
    }
}

} // namespace varnelle
