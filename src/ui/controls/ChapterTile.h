#pragma once

#include "ui/layout/EqualCellGrid.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <vector>

namespace varnelle {

// The tile sizes and alphas of a page's simple layer.
namespace ChapterTileMetrics {
inline constexpr double nameSize = 12.5;
inline constexpr double valueSize = 21;
inline constexpr double factSize = 11;
inline constexpr double barHeight = 5;
inline constexpr double tintAlpha = 0.16;
inline constexpr double borderAlpha = 0.4;
inline constexpr double minWidth = 186;
inline constexpr double spacing = 12;
} // namespace ChapterTileMetrics

// One chapter of a page's advanced layer, summed up: its name, a headline value already
// formatted, a share from 0 to 1 drawn as a bar, one short fact and a tint.
struct ChapterTileContent {
    QString id;
    QString name;
    QString value;
    double fraction = 0;
    QString fact;
    QColor tint;
    std::optional<QString> hint;
    std::function<void()> action;

    // The share is clamped to [0, 1]; one that is not a number reads as 0.
    ChapterTileContent(QString id, QString name, QString value, double fraction, QString fact,
                       QColor tint, std::optional<QString> hint, std::function<void()> action);

    QString spokenLabel() const;
    QString spokenHint() const;
    // Whether both say and show the same (what a click does aside).
    bool showsTheSameAs(const ChapterTileContent& other) const;
};

// A clickable chapter tile: name, value, share bar and fact on a tinted panel.
class ChapterTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChapterTile(ChapterTileContent content, QWidget* parent = nullptr);

    const ChapterTileContent& content() const { return m_content; }
    // New words, share or tint for the same chapter; drawn again in place.
    void setContent(ChapterTileContent content);
    // The bar's strip and its fill inside a tile of the current size.
    QRectF barRect() const;
    QRectF fillRect() const;
    // The value's font after shrinking to fit (never below 60 % of its size).
    QFont valueFont() const;
    // The name as drawn: a long name shrinks a little to stay whole on its line, and only
    // one that still does not fit is cut.
    PaintKit::FittedText shownName() const;
    // The fact as drawn: cut only where the tile is narrower than it.
    QString shownFact() const;
    // The narrowest tile that shows its name, value and fact whole at their own sizes.
    int wholeWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the value line and a fact's box are drawn.
    QRect valueLineRect(const QString& value) const;
    QRect factRect(const QString& fact) const;
    // Where the bar changes when its fill goes from `before` to `after`.
    QRect fillChange(const QRectF& before, const QRectF& after) const;

    // A value shrunk to fit and the line it takes, kept for the value, font and width it was
    // fitted to: a new figure is fitted once for the repaint it asks for and for the paint.
    struct ValueLine {
        QString value;
        QFont base;
        double inner = -1;
        PaintKit::FittedText fitted;
        QRect rect;
    };
    const ValueLine& valueLine(const QString& value) const;

    // The advance of a line of words in a font, kept while both are the same: the grid asks
    // every tile for its whole width on each change of any figure, mostly of words unchanged.
    struct Advance {
        QString text;
        QFont font;
        double advance = -1;
    };
    static double advanceOf(Advance& kept, const QString& text, const QFont& font);

    ChapterTileContent m_content;
    mutable ValueLine m_valueLine;
    mutable Advance m_nameAdvance;
    mutable Advance m_valueAdvance;
    mutable Advance m_factAdvance;
};

// Tiles sharing the width in columns 12 points apart, each at least 186 points and, where the
// page has the room, as wide as the widest tile's words: every name stays at one size and every
// fact whole. Without tiles it takes no space at all.
class ChapterTileGrid : public EqualCellGrid {
    Q_OBJECT
public:
    explicit ChapterTileGrid(std::vector<ChapterTileContent> tiles, QWidget* parent = nullptr);

    static int columnCount(double width);
    const std::vector<ChapterTile*>& tiles() const { return m_tiles; }
    // Updates the tiles in place when `tiles` names the same chapters in the same order (a page
    // whose figures change every few seconds keeps its widgets); otherwise changes nothing and
    // returns false.
    bool updateTiles(std::vector<ChapterTileContent> tiles);

private:
    void fitColumnsToWords();

    std::vector<ChapterTile*> m_tiles;
};

} // namespace varnelle
