/*
 * Draws a set of scan items as a treemap and lets mouse, keyboard and screen readers point at its
 * tiles and open folders. The geometry is not stored: painting, hit testing, key handling and the
 * accessible elements call tiles() again, which lays the items out for the present width. A tile
 * is therefore known by its index in layout order, largest first, and the current and hovered
 * tiles are such indices, checked against a fresh layout before they are used to read a tile.
 * Opening a folder ends in the m_onSelect callback, which may destroy the view, so it has to be
 * the last step of its caller.
 */
#include "features/duskmap/TreemapView.h"

#include "core/scan/MeasuredSize.h"
#include "core/text/ByteCountFormatting.h"
#include "ui/accessibility/AccessibleView.h"
#include "ui/text/OutsideText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ColorContrast.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeColors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

// One tile for a screen reader: a list item named by its item's name and size, pressable
// when it opens a folder.
class TileElement : public AccessibleViewChild<TreemapView>, public QAccessibleActionInterface {
public:
    // The element keeps an index instead of an item, so after a new layout it describes whichever
    // tile now holds that position.
    TileElement(TreemapView* view, int index) : AccessibleViewChild(view), m_index(index) {}

    bool isValid() const override
    {
        // Counts the tiles of a fresh layout, so the element turns invalid when the view is gone
        // or is too narrow to have that many tiles.
        return m_view && m_index < static_cast<int>(m_view->tiles().size());
    }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        const auto item = tile().item;
        return TreemapView::spokenLabel(item, m_view->isDrillable(item));
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Uses the inset face that is painted, widened to whole pixels, and then moves its corner
        // to screen coordinates, which accessibility clients expect.
        const QRect r = TreemapView::drawnRect(tile().rect).toAlignedRect();
        return QRect(m_view->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        // An empty currentTile() compares unequal to any index, so with no current tile this is
        // false.
        s.focused = m_view->hasFocus() && m_view->currentTile() == std::size_t(m_index);
        s.selectable = true;
        s.selected = m_view->currentTile() == std::size_t(m_index);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override
    {
        if (isValid() && m_view->isDrillable(tile().item))
            return {pressAction(), setFocusAction()};
        return {setFocusAction()};
    }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        if (name == setFocusAction()) {
            // Focus comes first because setCurrentTile announces the new tile only while the view
            // has focus. Taking focus may briefly select tile 0 through focusInEvent, and the next
            // call then replaces it.
            m_view->setFocus(Qt::OtherFocusReason);
            m_view->setCurrentTile(std::size_t(m_index));
        } else if (name == pressAction()) {
            // The callback may delete the view, so nothing may follow this call.
            m_view->activateTile(std::size_t(m_index));
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Needs isValid() to hold, as the index is not checked here. Returns a copy because the layout
    // is a temporary that dies with the expression.
    TreemapLayout::Tile tile() const { return m_view->tiles()[std::size_t(m_index)]; }

    int m_index;
};

// The treemap as a list of its tiles.
class TreemapElement : public QAccessibleWidget {
public:
    explicit TreemapElement(TreemapView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // The child elements live in Qt's accessibility registry, not in this object, so they have to
    // be removed by id or they would outlive the list.
    ~TreemapElement() override
    {
        for (const QAccessible::Id id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return static_cast<int>(view()->tiles().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Elements are made on first request. Asking for child 3 first grows the list to four
        // slots, and the 0 in slots 0 to 2 means "not created yet".
        if (m_children.size() <= std::size_t(index))
            m_children.resize(std::size_t(index) + 1, 0);
        QAccessible::Id& id = m_children[std::size_t(index)];
        // Registering once and keeping the id gives clients the same element for an index each
        // time, which indexOfChild relies on when it searches by id.
        if (!id)
            id = QAccessible::registerAccessibleInterface(new TileElement(view(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        const auto at = std::find(m_children.begin(), m_children.end(), id);
        return at == m_children.end() ? -1 : static_cast<int>(at - m_children.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point is in screen coordinates, like the rectangles TileElement::rect returns.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const auto current = view()->currentTile();
        return view()->hasFocus() && current ? child(static_cast<int>(*current)) : nullptr;
    }

private:
    TreemapView* view() const { return static_cast<TreemapView*>(widget()); }
    mutable std::vector<QAccessible::Id> m_children;
};

} // namespace

TreemapView::TreemapView(std::vector<ScanItem> items,
                         std::function<bool(const ScanItem&)> isDrillable,
                         std::function<void(const ScanItem&)> onSelect, QWidget* parent)
    : ThemedWidget(parent), m_items(std::move(items)), m_isDrillable(std::move(isDrillable)),
      m_onSelect(std::move(onSelect))
{
    // Before anything asks for this view's element.
    installAccessibleViewFactory<TreemapView, TreemapElement>();
    // height is a plain value here, not a call to QWidget::height(), so the layout varies with the
    // width alone.
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Disk usage treemap"));
    m_ring = new FocusRing(this);
}

// Items of zero or negative size get no tile and the rest are sorted by size, so an index into
// this list is not an index into m_items. The list is empty while the width is 1 or less.
std::vector<TreemapLayout::Tile> TreemapView::tiles() const
{
    return TreemapLayout::tiles(m_items, QSizeF(width(), height));
}

// Insets a layout rectangle by 1 on all sides, which leaves a gap of 2 between neighbours. A tile
// at x 20 and 10 wide is drawn at 21 and 8 wide; one 2.5 wide would shrink to 0.5, so it is held
// at 1.
QRectF TreemapView::drawnRect(const QRectF& rect)
{
    return QRectF(rect.x() + 1, rect.y() + 1, std::max(rect.width() - 2, 1.0),
                  std::max(rect.height() - 2, 1.0));
}

bool TreemapView::showsLabel(const QRectF& rect)
{
    // Takes the layout rectangle, not the drawn one. At the limit of 66 by 34 the face is 64 by
    // 32, and the text margins of 5 leave 54 by 22 for two lines.
    return rect.width() > 66 && rect.height() > 34;
}

QColor TreemapView::tileColor(std::size_t position, const ThemeColors& colors)
{
    // Colours follow the size rank and repeat after six, so tile 6 has the colour of tile 0, the
    // largest.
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

QColor TreemapView::labelColor(const QColor& fill)
{
    const QColor light = Qt::white;
    const QColor dark = ThemeColors::dark().bg; // the deepest ink of either palette
    return contrastRatio(fill, light) >= contrastRatio(fill, dark) ? light : dark;
}

// Makes a tile current, clamping the index: with 5 tiles, 9 becomes 4. An empty layout returns
// early, since count - 1 would wrap around.
void TreemapView::setCurrentTile(std::size_t index)
{
    const auto count = tiles().size();
    if (count == 0)
        return;
    index = std::min(index, count - 1);
    // Compared after clamping, so pressing End on the last tile neither repaints nor announces it
    // again.
    if (m_current == index)
        return;
    m_current = index;
    update();
    // The event names the view plus a child index, which TreemapElement::child turns into the
    // tile's element.
    if (QAccessible::isActive() && hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(static_cast<int>(index));
        QAccessible::updateAccessibility(&focus);
    }
}

// An index out of range is ignored rather than clamped, because clamping would open a different
// folder from the one asked for.
void TreemapView::activateTile(std::size_t index)
{
    const auto laid = tiles();
    if (index >= laid.size())
        return;
    const ScanItem item = laid[index].item;
    if (isDrillable(item) && m_onSelect)
        m_onSelect(item); // may rebuild the page and delete this view: touch nothing after
}

// Selects by id, for callers that don't know the layout order. If there are no tiles yet, the id
// is kept and resizeEvent tries again once the width has changed.
void TreemapView::setCurrentItem(const std::string& id)
{
    const auto laid = tiles();
    for (std::size_t i = 0; i < laid.size(); ++i)
        if (laid[i].item.id == id) {
            m_wantedItem.reset();
            setCurrentTile(i);
            return;
        }
    if (laid.empty())
        m_wantedItem = id;
}

void TreemapView::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // Passes a copy because setCurrentItem resets m_wantedItem, which its reference parameter
    // would otherwise point into.
    if (m_wantedItem)
        setCurrentItem(std::string(*m_wantedItem));
}

void TreemapView::focusInEvent(QFocusEvent* event)
{
    ThemedWidget::focusInEvent(event);
    // Gives the arrow keys a starting point. A pending item holds this back, so that tile 0 is not
    // announced just before the wanted one.
    if (!m_current && !m_wantedItem && !tiles().empty())
        setCurrentTile(0);
}

void TreemapView::keyPressEvent(QKeyEvent* event)
{
    const auto laid = tiles();
    // With no usable current tile there is nowhere to move from, so the key goes to the base
    // class.
    if (laid.empty() || !m_current || *m_current >= laid.size()) {
        ThemedWidget::keyPressEvent(event);
        return;
    }
    const QPointF from = laid[*m_current].rect.center();
    // The nearest tile whose centre lies the way the arrow points.
    const auto nearest = [&](auto ahead) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        double bestDistance = 0;
        for (std::size_t i = 0; i < laid.size(); ++i) {
            const QPointF to = laid[i].rect.center();
            if (i == *m_current || !ahead(to - from))
                continue;
            const QPointF d = to - from;
            // The squared distance is enough for comparing. The strict test below keeps the
            // earlier tile on a tie, which is the one at least as large.
            const double distance = d.x() * d.x() + d.y() * d.y();
            if (!best || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        return best;
    };
    std::optional<std::size_t> next;
    switch (event->key()) {
    case Qt::Key_Left:
        // Tries the 45 degree cone first, then any tile on that side. A centre offset of (-40, 30)
        // is inside the cone, while (-40, 60) is reached only if the cone is empty. The 0.5 margin
        // leaves out tiles that are practically level with this one. The other arrows mirror this.
        next = nearest([](QPointF d) { return d.x() < -0.5 && std::abs(d.y()) <= -d.x(); });
        if (!next)
            next = nearest([](QPointF d) { return d.x() < -0.5; });
        break;
    case Qt::Key_Right:
        next = nearest([](QPointF d) { return d.x() > 0.5 && std::abs(d.y()) <= d.x(); });
        if (!next)
            next = nearest([](QPointF d) { return d.x() > 0.5; });
        break;
    case Qt::Key_Up:
        next = nearest([](QPointF d) { return d.y() < -0.5 && std::abs(d.x()) <= -d.y(); });
        if (!next)
            next = nearest([](QPointF d) { return d.y() < -0.5; });
        break;
    case Qt::Key_Down:
        next = nearest([](QPointF d) { return d.y() > 0.5 && std::abs(d.x()) <= d.y(); });
        if (!next)
            next = nearest([](QPointF d) { return d.y() > 0.5; });
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = laid.size() - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // On a tile that can't be opened the key is still accepted below, but nothing happens.
        if (isDrillable(laid[*m_current].item)) {
            event->accept();
            activateTile(*m_current); // may delete this view: touch nothing after
            return;
        }
        break;
    default:
        ThemedWidget::keyPressEvent(event);
        return;
    }
    if (next)
        setCurrentTile(*next);
    // Accepted even when no tile lies that way, so an arrow pressed at the map's edge does not
    // pass to a parent and scroll it.
    event->accept();
}

QSize TreemapView::sizeHint() const
{
    return {600, height};
}

QSize TreemapView::minimumSizeHint() const
{
    return {120, height};
}

// Tests the drawn faces, so a point in the gap between tiles hits nothing. Where minimum-size
// faces overlap, the earlier and larger tile wins.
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
        const QColor label = labelColor(fill);
        painter.setPen(label);
        // Reserves a gap of 3 and 7 for the chevron before eliding, so a long name can't push it
        // out: 54 of text width leaves 44 for the name.
        const double chevron = drillable ? 3 + 7 : 0;
        const QString name = nameMetrics.elidedText(QString::fromStdString(tile.item.displayName),
                                                    Qt::ElideRight, text.width() - chevron);
        // drawText at a point takes the baseline, so the ascent is added to the top edge.
        const double nameBaseline = text.top() + nameMetrics.ascent();
        painter.setFont(nameFont);
        painter.drawText(QPointF(text.left(), nameBaseline), name);
        if (drillable) {
            // The chevron follows the name as elided, so it sits right behind a short name instead
            // of at the tile's right edge.
            const double x = text.left() + nameMetrics.horizontalAdvance(name) + 3;
            const double mid = text.top() + nameMetrics.height() / 2;
            QPen pen(label, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.save();
            painter.setPen(pen);
            painter.drawPolyline(QPolygonF{{x + 1, mid - 3.5}, {x + 4.5, mid}, {x + 1, mid + 3.5}});
            painter.restore();
        }
        painter.setPen(label);
        painter.setFont(sizeFont);
        const QString bytes = sizeMetrics.elidedText(
            QString::fromStdString(MeasuredSize::compact(tile.item)), Qt::ElideRight, text.width());
        painter.drawText(
            QPointF(text.left(), text.top() + nameMetrics.height() + 1 + sizeMetrics.ascent()),
            bytes);
    }
    // Drawn after all the tiles so that no neighbour paints over it. The index is checked again
    // because the layout may have shrunk since it was set.
    if (m_ring->isShown() && m_current && *m_current < laid.size())
        PaintKit::drawFocusRing(painter, drawnRect(laid[*m_current].rect), 6,
                                labelColor(tileColor(*m_current, c)));
}

void TreemapView::mouseMoveEvent(QMouseEvent* event)
{
    const auto hit = tileAt(event->position());
    std::optional<std::size_t> hovered;
    // Hover is recorded just for tiles that can be opened, so the hand cursor and the lighter fill
    // both signal a folder.
    if (hit) {
        const auto laid = tiles();
        if (m_isDrillable && m_isDrillable(laid[*hit].item))
            hovered = hit;
    }
    setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only on a change, since moves within one tile arrive constantly.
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
    // Opens the tile under the pointer at release, whichever tile is current for the keyboard.
    const ScanItem item = laid[*hit].item;
    if (m_isDrillable && m_isDrillable(item) && m_onSelect)
        m_onSelect(item); // may rebuild the page and delete this view: touch nothing after
}

bool TreemapView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The local position finds the tile, while the global one places the tip.
        if (const auto hit = tileAt(help->pos())) {
            const auto laid = tiles();
            const auto& item = laid[*hit].item;
            QString tip = spokenLabel(item, m_isDrillable && m_isDrillable(item));
            if (item.isLowerBound)
                tip += QStringLiteral("\n") +
                       QString::fromStdString(std::string(MeasuredSize::lowerBoundReason));
            QToolTip::showText(help->globalPos(), literalRichText(tip), this);
        } else {
            // Over a gap, a tip left from the previous tile is taken down.
            QToolTip::hideText();
        }
        return true;
    }
    return ThemedWidget::event(event);
}

} // namespace varnelle
