#include "ui/accessibility/FocusInView.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace varnelle::FocusInView {

namespace {

// Room kept round the control: its focus ring and a little of what surrounds it.
constexpr int kInViewMargin = 24;

// The scroll bar value that shows [start, end) in a view of `length` starting at `value`.
int inViewValue(int value, int length, int start, int end, Need need)
{
    const int size = end - start;
    const bool someShows = end > value && start < value + length;
    if (someShows && (need == Need::some || size > length))
        return value;
    const int margin = std::max(0, std::min(kInViewMargin, (length - size) / 2));
    if (start - margin < value)
        return start - margin;
    if (end + margin > value + length)
        return end + margin - length;
    return value;
}

void bringIntoArea(QScrollArea* area, QWidget* control, Need need)
{
    QWidget* content = area->widget();
    QWidget* viewport = area->viewport();
    const QRect rect(control->mapTo(content, QPoint(0, 0)), control->size());
    // The content's own offset says where the view stands, whatever the bars hold.
    const QPoint shown = -content->pos();
    if (QScrollBar* bar = area->verticalScrollBar(); bar->maximum() > 0)
        bar->setValue(
            inViewValue(shown.y(), viewport->height(), rect.top(), rect.bottom() + 1, need));
    if (QScrollBar* bar = area->horizontalScrollBar(); bar->maximum() > 0)
        bar->setValue(
            inViewValue(shown.x(), viewport->width(), rect.left(), rect.right() + 1, need));
}

} // namespace

void bringIntoView(QWidget* control, Need need)
{
    if (!control || !control->isVisible())
        return;
    for (QWidget* p = control->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p);
            area && area->widget() && area->widget()->isAncestorOf(control))
            bringIntoArea(area, control, need);
}

} // namespace varnelle::FocusInView
