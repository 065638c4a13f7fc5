/*
 * Compares a widget's shape before and after its words change: a difference, or a widget not
 * visible, calls updateGeometry() at once, while an equal shape may leave a flag for the next
 * width change.
 */
#include "ui/text/TextRemeasure.h"

#include <QResizeEvent>
#include <QWidget>

namespace varnelle {

TextRemeasure::Shape TextRemeasure::shape(const QWidget* widget, bool hintRead)
{
    // The hint stays invalid in both shapes, so only heights compare; `before` must be taken with
    // the same `hintRead`.
    if (!hintRead && widget->hasHeightForWidth())
        return {{}, widget->heightForWidth(widget->width())};
    // The minimum is applied last, so it wins over a smaller maximum.
    QSize hint = widget->sizeHint()
                     .expandedTo(widget->minimumSizeHint())
                     .boundedTo(widget->maximumSize())
                     .expandedTo(widget->minimumSize());
    if (widget->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
        hint.setWidth(0);
    if (widget->sizePolicy().verticalPolicy() == QSizePolicy::Ignored)
        hint.setHeight(0);
    const int height =
        widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : hint.height();
    return {hint, height};
}

void TextRemeasure::changed(QWidget* widget, const Shape& before, bool hintRead)
{
    if (!widget->isVisible() || !(shape(widget, hintRead) == before)) {
        m_unannounced = false;
        widget->updateGeometry();
        return;
    }
    // Equal height at 300 pixels proves nothing about 200; an earlier unannounced change stays
    // pending.
    m_unannounced = m_unannounced || widget->hasHeightForWidth();
}

void TextRemeasure::resized(QWidget* widget, const QResizeEvent* event)
{
    if (m_unannounced && event->size().width() != event->oldSize().width()) {
        m_unannounced = false;
        widget->updateGeometry();
    }
}

} // namespace varnelle
