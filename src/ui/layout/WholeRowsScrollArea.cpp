#include "ui/layout/WholeRowsScrollArea.h"

#include "ui/layout/DrawnRows.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace varnelle {

namespace {

// The shown widgets of `content` that hold no shown widget of their own (a line of text, a
// button, a row's parts) or scroll what they hold, as spans from the content's top.
bool collectPieces(const QWidget* widget, const QWidget* content,
                   std::vector<std::pair<int, int>>& pieces)
{
    // A scroll area inside (a list, a nested view) is one piece: what it holds is clipped by it.
    const bool nested = widget != content && qobject_cast<const QAbstractScrollArea*>(widget);
    bool inner = false;
    for (const QObject* object : nested ? QObjectList() : widget->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (!child || child->isWindow() || !child->isVisibleTo(content))
            continue;
        inner = collectPieces(child, content, pieces) || inner;
    }
    // Decorations that let the mouse through (a card's shadow, a symbol, a focus ring, a
    // reader's element) are no pieces: a card's shadow spans the whole card.
    if (widget == content || inner || widget->height() <= 0 ||
        widget->testAttribute(Qt::WA_TransparentForMouseEvents))
        return inner;
    const int top = widget->mapTo(content, QPoint(0, 0)).y();
    if (const auto* drawn = dynamic_cast<const DrawnRows*>(widget)) {
        // Each of its lines is a piece; the room around them may be cut anywhere.
        for (const auto& [rowTop, rowBottom] : drawn->drawnRows())
            pieces.emplace_back(top + rowTop, top + rowBottom);
        return true;
    }
    pieces.emplace_back(top, top + widget->height());
    return true;
}

} // namespace

WholeRowsScrollArea::WholeRowsScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The area keeps the range its content's height gives it; while everything shows, there
    // is none: a content taller than its pieces only by a margin is not scrolled into it.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_fits && maximum != 0)
            verticalScrollBar()->setRange(0, 0);
    });
}

int WholeRowsScrollArea::viewEnd(int available, int contentHeight,
                                 const std::vector<std::pair<int, int>>& pieces)
{
    if (contentHeight <= available)
        return available;
    // A view that would lose more than two thirds of its height is cut as it must be.
    const int least = available / 3;
    // Whether ending the view at `top` rather than `end` would hide pieces it shows whole that
    // stand one above another: more than the cut piece's own row, such as the lines of a
    // column beside it. Those stay in sight, and the piece is cut as it must be.
    const auto hidesRows = [&](int top, int end) {
        int highestBottom = std::numeric_limits<int>::max();
        int lowestTop = std::numeric_limits<int>::min();
        for (const auto& [t, b] : pieces) {
            if (t < top || b > end)
                continue;
            highestBottom = std::min(highestBottom, b);
            lowestTop = std::max(lowestTop, t);
        }
        return lowestTop >= highestBottom;
    };
    int end = available;
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& [top, bottom] : pieces) {
            // A picture or a list taller than a third of the view is cut as it must be.
            if (bottom - top > available / 3 || !(top < end && end < bottom))
                continue;
            if (top < least)
                return available;
            if (hidesRows(top, end))
                continue;
            end = top;
            moved = true;
        }
    }
    return end;
}

bool WholeRowsScrollArea::event(QEvent* event)
{
    // Without a frame, or a corner between two scroll bars, the area itself draws nothing (what
    // it shows is its viewport's). Its paint event would still make a painter and ask the style
    // for no frame, on every frame of a motion under it (the overview's breathing mark).
    if (event->type() == QEvent::Paint && frameShape() == QFrame::NoFrame &&
        !(horizontalScrollBar()->isVisible() && verticalScrollBar()->isVisible()))
        return true;
    return QScrollArea::event(event);
}

void WholeRowsScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitView();
}

bool WholeRowsScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // The content lays out anew (a page fills in, a row comes or goes).
    if (watched == widget() &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        fitView();
    return QScrollArea::eventFilter(watched, event);
}

void WholeRowsScrollArea::fitView()
{
    QWidget* content = widget();
    if (!content || m_fitting)
        return;
    m_fitting = true;
    content->removeEventFilter(this);
    content->installEventFilter(this);
    // A content that answers the height each width needs is made that tall at the view's width.
    // Its least height is what its words take at their narrowest, which would stand at every
    // width and leave room under the content for the view to scroll into.
    if (content->layout() && content->layout()->hasHeightForWidth() &&
        content->minimumHeight() == 0)
        content->setMinimumHeight(1);
    const int available = contentsRect().height();
    // The view from where the content stands scrolled now (at first, its top).
    const int scrolled = verticalScrollBar()->value();
    std::vector<std::pair<int, int>> pieces;
    collectPieces(content, content, pieces);
    int last = 0;
    for (auto& [top, bottom] : pieces) {
        top -= scrolled;
        bottom -= scrolled;
        last = std::max(last, bottom);
    }
    // Only a margin lies under the last piece: nothing to scroll to, and no bar to say so.
    const bool more = last > available || scrolled > 0;
    const Qt::ScrollBarPolicy policy = more ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
    const bool fitsChanged = m_fits == more;
    m_fits = !more;
    if (m_fits)
        verticalScrollBar()->setRange(0, 0);
    const int needed = more ? last : 0;
    const int margin = available - viewEnd(available, needed, pieces);
    if (margin != m_bottomMargin || fitsChanged) {
        m_bottomMargin = margin;
        setViewportMargins(0, 0, 0, margin);
        // The scroll bar's range follows the view's new height (the area measures it again on
        // a layout request, not when only its view's margins change).
        QEvent request(QEvent::LayoutRequest);
        QScrollArea::event(&request);
    }
    m_fitting = false;
}

} // namespace varnelle
