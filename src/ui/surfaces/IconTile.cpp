/*
 * Draws gradient tiles with a centred symbol, copying them from kept images where a copy gives the
 * same pixels. A look function turns the palette and one flag into sizes and colours; paint() then
 * takes the image kept for that look, symbol and pixel placement, or has paintInPlace() draw the
 * layers straight onto the painter. Both widgets rebuild their look in each paint event, so a
 * changed palette or selection leads to another image by itself, with nothing to clear.
 */
#include "ui/surfaces/IconTile.h"

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/PaintKit.h"

#include <QPainter>

#include <cmath>
#include <string>

namespace varnelle {

namespace IconTilePainter {

using PaintKit::withOpacity;

Look sidebarLook(const ThemeColors& colors, bool isSelected)
{
    Look s;
    s.size = 26;
    s.cornerRadius = 7;
    s.symbolSize = 14;
    s.topColor = isSelected ? withOpacity(colors.accent, 0.95) : withOpacity(colors.muted, 0.55);
    s.bottomColor = isSelected ? withOpacity(colors.accent, 0.65) : withOpacity(colors.muted, 0.3);
    // The alpha comes out as 64 when selected (63.75 rounded) and 38 otherwise (38.25 rounded).
    s.shadowColor = QColor(0, 0, 0, qRound(255 * (isSelected ? 0.25 : 0.15)));
    s.shadowRadius = 2;
    s.shadowOffsetY = 1;
    return s;
}

Look toolLook(const ThemeColors& colors, bool isDestructive)
{
    Look s;
    s.size = 32;
    s.cornerRadius = 9;
    s.symbolSize = 16;
    const QColor tint = isDestructive ? colors.live : colors.accent;
    s.topColor = withOpacity(tint, 0.95);
    s.bottomColor = withOpacity(tint, 0.6);
    s.shadowColor = QColor(0, 0, 0, qRound(255 * 0.2));
    s.shadowRadius = 3;
    s.shadowOffsetY = 1.5;
    return s;
}

namespace {
// The symbol on every tile.
const QColor kSymbolColor = Qt::white;
} // namespace

// The layers go on from the bottom up, shadow, gradient, rim, symbol, so the fill covers the
// shadow and the symbol stays clear of the rim's white.
void paintInPlace(QPainter& painter, QPointF origin, const Look& look, std::string_view symbolName)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(origin, QSizeF(look.size, look.size));
    const QPainterPath shape = PaintKit::continuousRoundedRect(r, look.cornerRadius);
    PaintKit::drawShadow(painter, shape, look.shadowColor, look.shadowRadius,
                         {0, look.shadowOffsetY});
    PaintKit::fillShape(painter, shape,
                        PaintKit::linearGradient(r, {0.5, 0}, {0.5, 1},
                                                 {{0.0, look.topColor}, {1.0, look.bottomColor}}));
    // The upper rim catches the light: white fading to clear at the centre.
    PaintKit::strokeInside(painter, r, look.cornerRadius, 1.0,
                           PaintKit::linearGradient(r, {0.5, 0}, {0.5, 0.5},
                                                    {{0.0, withOpacity(Qt::white, 0.35)},
                                                     {1.0, withOpacity(Qt::white, 0.0)}}));
    // Centres the symbol: a sidebar tile at (4, 4) spans 4 to 30, its centre is 17, and the
    // 14-point symbol runs from 10 to 24.
    const double s = look.symbolSize;
    SymbolCatalog::paint(painter, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s),
                         symbolName, kSymbolColor);
    painter.restore();
}

// Size and colour must stay the ones paintInPlace() hands to SymbolCatalog::paint(), or the
// symbols made ahead would not be those the tile draws.
SymbolsAhead prepareSymbolsAhead(const Look& look, std::vector<std::string> symbolNames,
                                 qreal devicePixelRatio)
{
    return SymbolCatalog::prepareAhead(std::move(symbolNames), look.symbolSize, kSymbolColor,
                                       devicePixelRatio);
}

namespace {

// Everything a kept tile's image shows.
struct KeptTile {
    Look look;
    std::string symbol;
    qreal ratio = 1;
    QPointF within; // the image's corner's place within a device pixel, in points
    // Part of the key because paintInPlace() forces only antialiasing on and takes the other hints
    // from its painter.
    QPainter::RenderHints hints;
    bool operator==(const KeptTile&) const = default;
};

} // namespace

void paint(QPainter& painter, QPointF origin, const Look& look, std::string_view symbolName)
{
    // Room for the shadow: its blurred image reaches a pixel past one and a half radii around the
    // tile, moved by its offset.
    const double reach =
        std::ceil(1.5 * look.shadowRadius) + std::ceil(std::abs(look.shadowOffsetY)) + 2;
    // For the sidebar look reach is 3 + 1 + 2 = 6, for the tool look 5 + 2 + 2 = 9. The result may
    // be empty, so it is tested before its fields are read.
    const auto corner = PaintKit::pixelPlace(painter, origin - QPointF(reach, reach));
    // The shadow's blur is made at the device's pixel ratio: the painter's scale must be that.
    const bool copies =
        corner && painter.device() && painter.device()->devicePixelRatioF() == corner->ratio &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
        painter.opacity() == 1 && look.size > 0 && look.size <= 64 && look.shadowRadius >= 0 &&
        look.shadowRadius <= 16 && std::abs(look.shadowOffsetY) <= 16;
    // The limits above bound the image: at most reach is 24 + 16 + 2 = 42 and the side 64 + 84 + 1
    // = 149 points.
    if (!copies) {
        paintInPlace(painter, origin, look, symbolName);
        return;
    }
    // 39 points for a sidebar tile, 51 for a tool tile; the extra one takes up the shift by the
    // corner's place within its pixel.
    const int side = PaintKit::pixelExtent(look.size + 2 * reach + 1);
    const KeptTile key{look, std::string(symbolName), corner->ratio, corner->within,
                       painter.renderHints()};
    // The sidebar's tiles and a page of tools, in both palettes.
    static PaintKit::SurfaceImageCache<KeptTile, 2 * 1024 * 1024> tiles;
    const QImage image = tiles.image(key, QSize(side, side), corner->ratio, [&](QPainter& kept) {
        kept.setRenderHints(key.hints);
        // The tile keeps the subpixel shift it has on the painter, so its edges are antialiased as
        // they would be at origin.
        paintInPlace(kept, key.within + QPointF(reach, reach), look, symbolName);
    });
    PaintKit::drawAtPixel(painter, image, *corner);
}

} // namespace IconTilePainter

namespace {
constexpr int kTileMargin = 4; // room for the tile's own shadow
}

SidebarIconTile::SidebarIconTile(std::string symbolName, bool isSelected, QWidget* parent)
    : ThemedWidget(parent), m_symbolName(std::move(symbolName)), m_isSelected(isSelected)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SidebarIconTile::setSelected(bool selected)
{
    m_isSelected = selected;
    update();
}

QSize SidebarIconTile::sizeHint() const
{
    // The 26 repeats the size set in sidebarLook() and must change with it; with both margins the
    // hint is 34 × 34.
    return QSize(26 + 2 * kTileMargin, 26 + 2 * kTileMargin);
}

void SidebarIconTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    IconTilePainter::paint(p, QPointF(kTileMargin, kTileMargin),
                           IconTilePainter::sidebarLook(colors(), m_isSelected), m_symbolName);
}

ToolIconTile::ToolIconTile(std::string symbolName, bool isDestructive, QWidget* parent)
    : ThemedWidget(parent), m_symbolName(std::move(symbolName)), m_isDestructive(isDestructive)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToolIconTile::sizeHint() const
{
    // Tied in the same way to the 32 in toolLook(): 40 × 40 with the margins.
    return QSize(32 + 2 * kTileMargin, 32 + 2 * kTileMargin);
}

void ToolIconTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    IconTilePainter::paint(p, QPointF(kTileMargin, kTileMargin),
                           IconTilePainter::toolLook(colors(), m_isDestructive), m_symbolName);
}

} // namespace varnelle
