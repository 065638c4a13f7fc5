#pragma once

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/ThemedWidget.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The gradient tiles with a white symbol: the sidebar's (26 px, accent when selected, muted
// otherwise) and the tool cards' (32 px, live when destructive, accent otherwise).
namespace IconTilePainter {

struct Look {
    double size = 26;
    double cornerRadius = 7;
    double symbolSize = 14;
    QColor topColor;
    QColor bottomColor;
    QColor shadowColor;
    double shadowRadius = 2;
    double shadowOffsetY = 1;
    bool operator==(const Look&) const = default;
};

Look sidebarLook(const ThemeColors& colors, bool isSelected);
Look toolLook(const ThemeColors& colors, bool isDestructive);

// Draws the tile with its top-left corner at `origin`, its shadow included. A tile never changes
// while everything under it may repaint often (the sidebar's lie under the backdrop's drift):
// it is drawn once into an image for each look, symbol, pixel ratio and place within a device
// pixel, and copied from it. Drawn in place where a copy could not match: a rotation or a
// fractional scale, an opacity, another composition mode.
void paint(QPainter& painter, QPointF origin, const Look& look, std::string_view symbolName);
// The tile drawn layer by layer, as `paint` draws it where it cannot copy.
void paintInPlace(QPainter& painter, QPointF origin, const Look& look, std::string_view symbolName);
// Has the symbols of tiles about to be shown made ahead on a worker, at the size and in the
// colour a tile of `look` draws them (SymbolCatalog::prepareAhead), while the handle is kept.
[[nodiscard]] SymbolsAhead
prepareSymbolsAhead(const Look& look, std::vector<std::string> symbolNames, qreal devicePixelRatio);

} // namespace IconTilePainter

class SidebarIconTile : public ThemedWidget {
    Q_OBJECT
public:
    SidebarIconTile(std::string symbolName, bool isSelected, QWidget* parent = nullptr);
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbolName;
    bool m_isSelected;
};

class ToolIconTile : public ThemedWidget {
    Q_OBJECT
public:
    ToolIconTile(std::string symbolName, bool isDestructive, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbolName;
    bool m_isDestructive;
};

} // namespace varnelle
