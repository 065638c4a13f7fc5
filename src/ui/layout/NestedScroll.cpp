/*
 * Passes a wheel event on to the enclosing scroll area by sending a copy, with its position mapped
 * anew, to that area's viewport.
 */
#include "ui/layout/NestedScroll.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QWheelEvent>

namespace varnelle {

bool NestedScroll::passOutward(QWidget* inner, const QWheelEvent& event)
{
    if (!inner)
        return false;
    QAbstractScrollArea* outer = nullptr;
    // The search starts at the parent, so `inner` should be the scroll area itself: from its
    // viewport, the first area found would be the inner one.
    for (QWidget* w = inner->parentWidget(); w && !outer; w = w->parentWidget())
        outer = qobject_cast<QAbstractScrollArea*>(w);
    if (!outer)
        return false;
    QWidget* viewport = outer->viewport();
    const QPointF global = event.globalPosition();
    // Sent, not posted: a sent wheel event stops at the widget it is sent to.
    QWheelEvent handed(viewport->mapFromGlobal(global), global, event.pixelDelta(),
                       event.angleDelta(), event.buttons(), event.modifiers(), event.phase(),
                       event.inverted(), event.source());
    handed.setTimestamp(event.timestamp());
    // Events are built accepted, so this is cleared before the answer is read.
    handed.setAccepted(false);
    QCoreApplication::sendEvent(viewport, &handed);
    return handed.isAccepted();
}

} // namespace varnelle
