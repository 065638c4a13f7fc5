#include "features/duskmap/TreemapView.h"

#include "core/scan/MeasuredSize.h"
#include "core/text/ByteCountFormatting.h"
#include "ui/AppFont.h"
#include "ui/OutsideText.h"
#include "ui/PaintKit.h"
#include "ui/ThemeColors.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace varnelle {

TreemapView::TreemapView(std::vector<ScanItem> items,
                         std::function<bool(const ScanItem&)> isDrillable,
                         std::function<void(const ScanItem&)> onSelect, QWidget* parent)
    : ThemedWidget(parent), m_items(std::move(items)), m_isDrillable(std::move(isDrillable)),
      m_onSelect(std::move(onSelect))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Disk usage treemap"));
}

std::vector<TreemapLayout::Tile> TreemapView::tiles() const
{
    return TreemapLayout::tiles(m_items, QSizeF(width(), height));
}

QRectF TreemapView::drawnRect(const QRectF& rect)
{
    return QRectF(rect.x() + 1, rect.y() + 1, std::max(rect.width() - 2, 1.0),
                  std::max(rect.height() - 2, 1.0));
}

bool TreemapView::showsLabel(const QRectF& rect)
{
    return rect.width() > 66 && rect.height() > 34;
}

QColor TreemapView::tileColor(std::size_t position, const ThemeColors& colors)
{
    switch (position % 6) {
    case 0:
        return colors.accent;
    case 1:
        return colors.accent2;
    case 2:
        return colors.info;
    case 3:
        return colors.accentHover;
    case 4:
        return colors.borderStrong;
    default:
        return colors.accentText;
    }
}

QString TreemapView::spokenLabel(const ScanItem& item, bool drillable)
{
    QString label = QString::fromStdString(item.displayName + ", " + MeasuredSize::text(item));
    if (drillable)
        label += QStringLiteral(", folder, opens");
    return label;
}

QSize TreemapView::sizeHint() const
{
    return {600, height};
}

QSize TreemapView::minimumSizeHint() const
{
    return {120, height};
}

std::optional<std::size_t> TreemapView::tileAt(QPointF point) const
{
    const auto laid = tiles();
    for (std::size_t i = 0; i < laid.size(); ++i) {
        if (drawnRect(laid[i].rect).contains(point))
            return i;
    }
    return std::nullopt;
}

void TreemapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = colors();
    const auto laid = tiles();
    const QFont nameFont = [] {
        QFont f = AppFont::caption();
        f.setBold(true);
        return f;
    }();
    const QFont sizeFont = AppFont::caption();
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF sizeMetrics(sizeFont);

    for (std::size_t i = 0; i < laid.size(); ++i) {
        const auto& tile = laid[i];
        const bool drillable = m_isDrillable && m_isDrillable(tile.item);
        const QRectF face = drawnRect(tile.rect);
        QColor fill = tileColor(i, c);
        if (drillable && m_hovered == i)
            fill = fill.lighter(112);
        painter.fillPath(PaintKit::continuousRoundedRect(face, 6), fill);
        PaintKit::strokeInside(painter, face, 6, 0.5, QColor(255, 255, 255, 36));
        if (!showsLabel(tile.rect))
            continue;

        const QRectF text = face.adjusted(5, 5, -5, -5);
        painter.setPen(c.onAccent);
        const double chevron = drillable ? 3 + 7 : 0;
        const QString name = nameMetrics.elidedText(QString::fromStdString(tile.item.displayName),
                                                    Qt::ElideRight, text.width() - chevron);
        const double nameBaseline = text.top() + nameMetrics.ascent();
        painter.setFont(nameFont);
        painter.drawText(QPointF(text.left(), nameBaseline), name);
        if (drillable) {
            const double x = text.left() + nameMetrics.horizontalAdvance(name) + 3;
            const double mid = text.top() + nameMetrics.height() / 2;
            QPen pen(c.onAccent, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.save();
            painter.setPen(pen);
            painter.drawPolyline(QPolygonF{{x + 1, mid - 3.5}, {x + 4.5, mid}, {x + 1, mid + 3.5}});
            painter.restore();
        }
        QColor sizeColor = c.onAccent;
        sizeColor.setAlphaF(0.9);
        painter.setPen(sizeColor);
        painter.setFont(sizeFont);
        const QString bytes = sizeMetrics.elidedText(
            QString::fromStdString(MeasuredSize::compact(tile.item)), Qt::ElideRight, text.width());
        painter.drawText(
            QPointF(text.left(), text.top() + nameMetrics.height() + 1 + sizeMetrics.ascent()),
            bytes);
    }
}

void TreemapView::mouseMoveEvent(QMouseEvent* event)
{
    const auto hit = tileAt(event->position());
    std::optional<std::size_t> hovered;
    if (hit) {
        const auto laid = tiles();
        if (m_isDrillable && m_isDrillable(laid[*hit].item))
            hovered = hit;
    }
    setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void TreemapView::leaveEvent(QEvent*)
{
    if (m_hovered) {
        m_hovered.reset();
        update();
    }
}

void TreemapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto hit = tileAt(event->position());
    if (!hit)
        return;
    const auto laid = tiles();
    const ScanItem item = laid[*hit].item;
    if (m_isDrillable && m_isDrillable(item) && m_onSelect)
        m_onSelect(item); // may rebuild the page and delete this view: touch nothing after
}

bool TreemapView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto hit = tileAt(help->pos())) {
            const auto laid = tiles();
            const auto& item = laid[*hit].item;
            QString tip = spokenLabel(item, m_isDrillable && m_isDrillable(item));
            if (item.isLowerBound)
                tip += QStringLiteral("\n") +
                       QString::fromStdString(std::string(MeasuredSize::lowerBoundReason));
            QToolTip::showText(help->globalPos(), literalRichText(tip), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return ThemedWidget::event(event);
}

} // namespace varnelle
