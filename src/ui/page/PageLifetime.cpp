/*
 * Takes widgets off the screen at once but leaves their deletion to the event loop, so a handler
 * running inside them can return first. retire() does this for one widget and clearLater() for a
 * whole layout. Both run closeOpened() before hiding anything, while the windows below are still
 * to be found as visible.
 */
#include "ui/page/PageLifetime.h"

#include "ui/accessibility/ReaderEventPacer.h"

#include <QDialog>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace varnelle::PageLifetime {

void closeOpened(QWidget* widget)
{
    if (!widget)
        return;
    // Collected first: closing one may delete others (a message box over a sheet).
    std::vector<QPointer<QWidget>> opened;
    for (QWidget* child : widget->findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible())
            opened.emplace_back(child);
    // Innermost first, so a box over a sheet goes before the sheet.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
        QWidget* window = *it;
        if (!window || !window->isVisible())
            continue;
        // Ends a running exec() as well, and its caller gets Rejected.
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->done(QDialog::Rejected);
        else
            window->close();
    }
}

void retire(QWidget* widget)
{
    if (!widget)
        return;
    closeOpened(widget);
    if (QWidget* parent = widget->parentWidget())
        if (QLayout* layout = parent->layout())
            layout->removeWidget(widget);
    ReaderEventPacer::markLeaving(widget);
    widget->hide();
    widget->deleteLater();
}

void clearLater(QLayout* layout)
{
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            closeOpened(widget);
            ReaderEventPacer::markLeaving(widget);
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLater(inner);
        }
        // takeAt() handed over the item but not its widget, which deleteLater() handles. For an
        // inner layout the item is that layout itself, emptied just above.
        delete item;
    }
}

} // namespace varnelle::PageLifetime
