#include "ui/controls/ChapterTile.h"

#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/PaintKit.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace ctm = ChapterTileMetrics;

namespace {

constexpr double kTilePadding = 12;
constexpr double kTileGap = 8;
constexpr double kRadius = 12;

QFont nameFont()
{
    return AppFont::system(ctm::nameSize, QFont::DemiBold);
}
QFont baseValueFont()
{
    return AppFont::system(ctm::valueSize, QFont::Bold);
}
QFont factFont()
{
    return AppFont::monospaced(ctm::factSize, QFont::Normal);
}

} // namespace

ChapterTileContent::ChapterTileContent(QString tileId, QString tileName, QString tileValue,
                                       double tileFraction, QString tileFact, QColor tileTint,
                                       std::optional<QString> tileHint,
                                       std::function<void()> tileAction)
    : id(std::move(tileId)), name(std::move(tileName)), value(std::move(tileValue)),
      fraction(std::isnan(tileFraction) ? 0.0 : std::clamp(tileFraction, 0.0, 1.0)),
      fact(std::move(tileFact)), tint(std::move(tileTint)), hint(std::move(tileHint)),
      action(std::move(tileAction))
{
}

bool ChapterTileContent::showsTheSameAs(const ChapterTileContent& other) const
{
    return id == other.id && name == other.name && value == other.value &&
           fraction == other.fraction && fact == other.fact && tint == other.tint &&
           hint == other.hint;
}

QString ChapterTileContent::spokenLabel() const
{
    return name + QStringLiteral(", ") + value + QStringLiteral(". ") + fact;
}

QString ChapterTileContent::spokenHint() const
{
    return hint ? *hint : QStringLiteral("Opens the Advanced layer at ") + name;
}

ChapterTile::ChapterTile(ChapterTileContent content, QWidget* parent)
    : QAbstractButton(parent), m_content(std::move(content))
{
    setFocusPolicy(Qt::StrongFocus);
    FocusIndicator::markDrawsOwnRing(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_content.spokenLabel());
    setAccessibleDescription(m_content.spokenHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_content.action)
            m_content.action();
    });
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void ChapterTile::setContent(ChapterTileContent content)
{
    // A figure that changes every few seconds draws again only where it is: its value line,
    // its bar or its fact. A new name or tint changes the whole tile.
    const bool whole = content.name != m_content.name || content.tint != m_content.tint;
    const bool factChanged = content.fact != m_content.fact;
    QRegion changed;
    const bool valueChanged = content.value != m_content.value;
    if (valueChanged)
        changed += valueLineRect(m_content.value);
    const bool fractionChanged = content.fraction != m_content.fraction;
    const QRectF fillBefore = fillRect();
    if (factChanged)
        changed += factRect(m_content.fact);
    m_content = std::move(content);
    // Heard again only when it says something new: each setting tells assistive technology.
    if (const QString label = m_content.spokenLabel(); label != accessibleName())
        setAccessibleName(label);
    if (const QString hint = m_content.spokenHint(); hint != accessibleDescription())
        setAccessibleDescription(hint);
    if (valueChanged)
        changed += valueLineRect(m_content.value);
    if (fractionChanged)
        changed += fillChange(fillBefore, fillRect());
    if (factChanged)
        changed += factRect(m_content.fact);
    if (whole)
        update();
    else if (!changed.isEmpty())
        update(changed);
}

QRect ChapterTile::valueLineRect(const QString& value) const
{
    return valueLine(value).rect;
}

const ChapterTile::ValueLine& ChapterTile::valueLine(const QString& value) const
{
    const double inner = std::max(1.0, width() - 2 * kTilePadding);
    const QFont base = baseValueFont();
    if (m_valueLine.inner == inner && m_valueLine.value == value && m_valueLine.base == base)
        return m_valueLine;
    // The value as drawn, shrunk to fit; the line's height holds the shrunk value too, and a
    // pixel or two around holds antialiasing.
    PaintKit::FittedText fitted = PaintKit::fitText(value, base, inner, 0.6);
    const double advance = std::min(
        inner, fitted.advance >= 0 ? fitted.advance
                                   : QFontMetricsF(fitted.font).horizontalAdvance(fitted.text));
    const double top = kTilePadding + QFontMetricsF(nameFont()).height() + kTileGap;
    const QRect rect = QRectF(kTilePadding, top, advance, QFontMetricsF(base).height())
                           .toAlignedRect()
                           .adjusted(-2, -1, 2, 1);
    m_valueLine = {value, base, inner, std::move(fitted), rect};
    return m_valueLine;
}

QRect ChapterTile::fillChange(const QRectF& before, const QRectF& after) const
{
    // Fills from the same start differ only from the shorter one's rounded end to the longer
    // one's end; a fill too short to have a straight stretch before its end is drawn whole.
    const QRectF bar = barRect();
    const double cap = 2 * ctm::barHeight; // well past the bend of the fill's rounded end
    const double shorter = std::min(before.width(), after.width());
    QRectF band = bar;
    if (before.left() == after.left() && shorter >= 2 * cap)
        band = QRectF(QPointF(bar.left() + shorter - cap, bar.top()),
                      QPointF(bar.left() + std::max(before.width(), after.width()), bar.bottom()));
    return band.toAlignedRect().adjusted(-1, -1, 1, 1);
}

namespace {

QString elidedFact(const QString& fact, double tileWidth)
{
    const double inner = std::max(1.0, tileWidth - 2 * kTilePadding);
    return QFontMetricsF(factFont()).elidedText(fact, Qt::ElideRight, std::max(1.0, inner - 16));
}

} // namespace

QString ChapterTile::shownFact() const
{
    return elidedFact(m_content.fact, width());
}

double ChapterTile::advanceOf(Advance& kept, const QString& text, const QFont& font)
{
    if (kept.advance < 0 || kept.text != text || kept.font != font)
        kept = {text, font, QFontMetricsF(font).horizontalAdvance(text)};
    return kept.advance;
}

int ChapterTile::wholeWidth() const
{
    const double name = advanceOf(m_nameAdvance, m_content.name, nameFont());
    const double value = advanceOf(m_valueAdvance, m_content.value, baseValueFont());
    const double fact = advanceOf(m_factAdvance, m_content.fact, factFont()) + 16;
    // A pixel or two over the advance: the drawn words must never be a rounding away from a cut.
    return static_cast<int>(std::ceil(std::max({name, value, fact}) + 2 * kTilePadding)) + 2;
}

QRect ChapterTile::factRect(const QString& fact) const
{
    const QRectF bar = barRect();
    const QFontMetricsF factFm(factFont());
    const QString shown = elidedFact(fact, width());
    return QRectF(kTilePadding, bar.bottom() + kTileGap, factFm.horizontalAdvance(shown) + 16,
                  factFm.height() + 4)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

QSize ChapterTile::sizeHint() const
{
    const double h = kTilePadding + QFontMetricsF(nameFont()).height() + kTileGap +
                     QFontMetricsF(baseValueFont()).height() + kTileGap + ctm::barHeight +
                     kTileGap + QFontMetricsF(factFont()).height() + 4 + kTilePadding;
    return {static_cast<int>(ctm::minWidth), static_cast<int>(std::ceil(h))};
}

QSize ChapterTile::minimumSizeHint() const
{
    return {80, sizeHint().height()};
}

QRectF ChapterTile::barRect() const
{
    const double y = kTilePadding + QFontMetricsF(nameFont()).height() + kTileGap +
                     QFontMetricsF(baseValueFont()).height() + kTileGap;
    return QRectF(kTilePadding, y, std::max(0.0, width() - 2 * kTilePadding), ctm::barHeight);
}

QRectF ChapterTile::fillRect() const
{
    const QRectF bar = barRect();
    // A share of 0 still shows a dot as wide as the bar is high.
    const double w =
        std::min(bar.width(), std::max(ctm::barHeight, m_content.fraction * bar.width()));
    return QRectF(bar.left(), bar.top(), w, bar.height());
}

QFont ChapterTile::valueFont() const
{
    return valueLine(m_content.value).fitted.font;
}

PaintKit::FittedText ChapterTile::shownName() const
{
    return PaintKit::fitText(m_content.name, nameFont(), std::max(1.0, width() - 2 * kTilePadding),
                             0.7);
}

void ChapterTile::paintEvent(QPaintEvent* event)
{
    // A figure's repaint covers its own line: the other lines are not laid out and drawn only
    // to be clipped away. A band the tile's width, a few pixels taller than the line, holds
    // anything a glyph draws past its line.
    const QRect dirty = event->rect();
    const auto lineIsDirty = [&](double top, double height) {
        return dirty.intersects(QRectF(0, top - 3, width(), height + 6).toAlignedRect());
    };
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = themeColors(this);
    const QRectF r(rect());
    // A repaint wholly inside the panel, clear of its rounded corners (a continuous corner
    // bends further in than its radius) and of its outline, is filled as the rectangle it is:
    // there every layer covers each pixel whole, as it does when the panel is drawn as a path.
    const double corner = 2 * kRadius;
    const bool interior = r.adjusted(2, corner, -2, -corner).contains(dirty) ||
                          r.adjusted(corner, 2, -corner, -2).contains(dirty);
    QLinearGradient wash(r.topLeft(), r.bottomLeft());
    wash.setColorAt(0, PaintKit::withOpacity(m_content.tint, ctm::tintAlpha));
    wash.setColorAt(1, PaintKit::withOpacity(m_content.tint, 0));
    if (interior) {
        p.fillRect(dirty, c.panel);
        p.fillRect(dirty, wash);
        if (isDown())
            p.fillRect(dirty, PaintKit::withOpacity(c.fg, 0.06));
    } else {
        const QPainterPath shape = PaintKit::continuousRoundedRect(r, kRadius);
        p.fillPath(shape, c.panel);
        p.fillPath(shape, wash);
        if (isDown())
            p.fillPath(shape, PaintKit::withOpacity(c.fg, 0.06));
    }

    double y = kTilePadding;
    const QFontMetricsF nameFm(nameFont());
    if (lineIsDirty(y, nameFm.height())) {
        // A shrunk name keeps the line's height and baseline.
        const PaintKit::FittedText name = shownName();
        PaintKit::drawTextLine(p, QPointF(kTilePadding, y + nameFm.ascent()), name.text, name.font,
                               c.fg);
    }
    y += nameFm.height() + kTileGap;

    const QFontMetricsF baseFm(baseValueFont());
    if (lineIsDirty(y, baseFm.height())) {
        const PaintKit::FittedText& value = valueLine(m_content.value).fitted;
        // Shrunk text keeps the line's height and sits on the same baseline.
        PaintKit::drawTextLine(p, QPointF(kTilePadding, y + baseFm.ascent()), value.text,
                               value.font, c.fg);
    }
    y += baseFm.height() + kTileGap;

    const QRectF bar = barRect();
    if (dirty.intersects(bar.toAlignedRect().adjusted(-1, -1, 1, 1))) {
        p.setPen(Qt::NoPen);
        p.fillPath(PaintKit::continuousRoundedRect(bar, ctm::barHeight / 2),
                   PaintKit::withOpacity(c.border, 0.6));
        p.fillPath(PaintKit::continuousRoundedRect(fillRect(), ctm::barHeight / 2), m_content.tint);
    }
    y += ctm::barHeight + kTileGap;

    const QFontMetricsF factFm(factFont());
    if (lineIsDirty(y, factFm.height() + 4)) {
        const QString fact = shownFact();
        const QRectF factBox(kTilePadding, y, factFm.horizontalAdvance(fact) + 16,
                             factFm.height() + 4);
        p.fillPath(PaintKit::continuousRoundedRect(factBox, 6), c.bg);
        PaintKit::drawTextLine(p, QPointF(factBox.left() + 8, factBox.top() + 2 + factFm.ascent()),
                               fact, factFont(), c.faint);
    }

    if (interior)
        return; // the outline and the focus ring lie along the edges
    PaintKit::strokeInside(p, r, kRadius, 0.5,
                           PaintKit::withOpacity(m_content.tint, ctm::borderAlpha));
    if (hasFocus())
        PaintKit::strokeInside(p, r, kRadius, 2, c.accentText);
}

ChapterTileGrid::ChapterTileGrid(std::vector<ChapterTileContent> tiles, QWidget* parent)
    : EqualCellGrid(ctm::minWidth, ctm::spacing, 2, parent)
{
    setAccessibleName(QStringLiteral("Chapters"));
    for (ChapterTileContent& content : tiles)
        m_tiles.push_back(new ChapterTile(std::move(content), this));
    setCells({m_tiles.begin(), m_tiles.end()});
    fitColumnsToWords();
    if (m_tiles.empty())
        hide();
}

void ChapterTileGrid::fitColumnsToWords()
{
    double widest = ctm::minWidth;
    for (const ChapterTile* tile : m_tiles)
        widest = std::max(widest, static_cast<double>(tile->wholeWidth()));
    setMinColumnWidth(widest);
}

bool ChapterTileGrid::updateTiles(std::vector<ChapterTileContent> tiles)
{
    if (tiles.size() != m_tiles.size())
        return false;
    for (std::size_t i = 0; i < tiles.size(); ++i)
        if (tiles[i].id != m_tiles[i]->content().id)
            return false;
    for (std::size_t i = 0; i < tiles.size(); ++i)
        m_tiles[i]->setContent(std::move(tiles[i]));
    fitColumnsToWords();
    return true;
}

int ChapterTileGrid::columnCount(double width)
{
    return columnsFor(width, ctm::minWidth, ctm::spacing);
}

} // namespace varnelle
