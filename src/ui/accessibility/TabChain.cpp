/*
 * Walks a widget tree depth first, each widget before its children, and links the Tab stops it
 * finds into one chain. Layout items come before the remaining children at each level, and
 * readingOrder() returns the list that followReadingOrder() then joins pair by pair.
 */
#include "ui/accessibility/TabChain.h"

#include <QLayout>
#include <QWidget>

#include <unordered_set>
#include <vector>

namespace varnelle::TabChain {

namespace {

void collect(QWidget* widget, std::vector<QWidget*>& stops);

void collectLayout(QLayout* layout, std::vector<QWidget*>& stops,
                   std::unordered_set<QWidget*>& placed)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* child = item->widget()) {
            // Recorded even for a window, so the child loop in collect() does not visit a laid-out
            // widget twice.
            placed.insert(child);
            if (!child->isWindow())
                collect(child, stops);
        } else if (QLayout* inner = item->layout()) {
            collectLayout(inner, stops, placed);
        }
    }
}

// Hidden controls are threaded too: they keep their place for when they show.
void collect(QWidget* widget, std::vector<QWidget*>& stops)
{
    // A widget with a focus proxy hands its focus on, so it is no stop itself; its children are
    // still searched.
    if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy())
        stops.push_back(widget);
    std::unordered_set<QWidget*> placed;
    if (QLayout* layout = widget->layout())
        collectLayout(layout, stops, placed);
    // Children outside the layout (a widget that places them itself), in the order made.
    for (QObject* object : widget->children())
        if (auto* child = qobject_cast<QWidget*>(object);
            child && !child->isWindow() && !placed.count(child))
            collect(child, stops);
}

} // namespace

std::vector<QWidget*> readingOrder(QWidget* part)
{
    std::vector<QWidget*> stops;
    if (part)
        collect(part, stops);
    return stops;
}

void followReadingOrder(QWidget* part)
{
    const std::vector<QWidget*> stops = readingOrder(part);
    // Starts at 1 because each call needs a predecessor; an empty or one-stop list changes
    // nothing.
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

} // namespace varnelle::TabChain
