#pragma once

#include "core/scan/ScanItem.h"
#include "features/duskmap/TreemapLayout.h"
#include "ui/ThemedWidget.h"

#include <functional>
#include <vector>

namespace varnelle {

// The squarified treemap of a list of items: one coloured, rounded tile per item with a
// positive size, named and sized when large enough. Only the tiles the caller calls drillable
// react to a click; they hand their item to the caller. It keeps no state but its inputs and
// relays every tile when resized.
class TreemapView : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int height = 300;

    TreemapView(std::vector<ScanItem> items, std::function<bool(const ScanItem&)> isDrillable,
                std::function<void(const ScanItem&)> onSelect, QWidget* parent = nullptr);

    // The tiles of the current width, in layout order (the colour follows the position).
    std::vector<TreemapLayout::Tile> tiles() const;
    // Where a tile is drawn: one point inside its rectangle, never smaller than 1 × 1.
    static QRectF drawnRect(const QRectF& rect);
    static bool showsLabel(const QRectF& rect);
    static QColor tileColor(std::size_t position, const ThemeColors& colors);
    // "Movies, 12.4 GB, folder, opens" for a drillable folder.
    static QString spokenLabel(const ScanItem& item, bool drillable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<std::size_t> tileAt(QPointF point) const;

    std::vector<ScanItem> m_items;
    std::function<bool(const ScanItem&)> m_isDrillable;
    std::function<void(const ScanItem&)> m_onSelect;
    std::optional<std::size_t> m_hovered;
};

} // namespace varnelle
