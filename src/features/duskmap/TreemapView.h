#pragma once

#include "core/scan/ScanItem.h"
#include "features/duskmap/TreemapLayout.h"
#include "ui/theme/ThemedWidget.h"

#include <functional>
#include <vector>

namespace varnelle {

// The squarified treemap of a list of items: one coloured, rounded tile per item with a
// positive size, named and sized when large enough. Only the tiles the caller calls drillable
// react to a click; they hand their item to the caller. It keeps no state but its inputs, the
// tile the keyboard is on, and relays every tile when resized. By keyboard the arrows move
// between neighbouring tiles and Return or Space opens a drillable one; a screen reader finds
// every tile as a child element with its name and size.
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
    // The label colour that reads best on a tile's fill: white or the dark text colour.
    static QColor labelColor(const QColor& fill);

    bool isDrillable(const ScanItem& item) const { return m_isDrillable && m_isDrillable(item); }
    // The tile the keyboard is on (in layout order), none before the treemap has focus.
    std::optional<std::size_t> currentTile() const { return m_current; }
    void setCurrentTile(std::size_t index);
    // Puts the keyboard on the tile of the item with this id, once the map has its size.
    void setCurrentItem(const std::string& id);
    // Opens the tile's item when it is drillable (a click, Return, a screen reader's press).
    void activateTile(std::size_t index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<std::size_t> tileAt(QPointF point) const;

    std::vector<ScanItem> m_items;
    std::function<bool(const ScanItem&)> m_isDrillable;
    std::function<void(const ScanItem&)> m_onSelect;
    std::optional<std::size_t> m_hovered;
    std::optional<std::size_t> m_current;
    std::optional<std::string> m_wantedItem; // asked for before the map had its size
    FocusRing* m_ring;
};

} // namespace varnelle
