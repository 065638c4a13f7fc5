#include "ui/theme/ScrollBarStyle.h"

#include <QPalette>
#include <QScrollArea>

#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeHost.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace varnelle {

namespace {

// The handle's place along the whole bar (there are no arrow buttons).
QRect sliderRect(const QStyleOptionSlider& bar)
{
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QRect r = bar.rect;
    const int length = horizontal ? r.width() : r.height();
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int handle = length;
    if (range > 0) {
        const double share = double(bar.pageStep) / double(range + bar.pageStep);
        handle = std::clamp(static_cast<int>(length * share),
                            std::min(ScrollBarStyle::minimumHandleLength, length), length);
    }
    const int offset = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                       length - handle, bar.upsideDown);
    return horizontal ? QRect(r.x() + offset, r.y(), handle, r.height())
                      : QRect(r.x(), r.y() + offset, r.width(), handle);
}

} // namespace

ScrollBarStyle::ScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

void ScrollBarStyle::installForApplication()
{
    QApplication::setStyle(new ScrollBarStyle);
}

void ScrollBarStyle::clearBackground(QScrollArea* area)
{
    // The window's colour and the shades made from it clear, as a clear background gives them,
    // for the area and (by inheritance) everything in it.
    const auto clear = [](QWidget* widget) {
        QPalette palette = widget->palette();
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Light, QPalette::Midlight,
                                               QPalette::Dark, QPalette::Mid, QPalette::Shadow})
            palette.setBrush(role, Qt::transparent);
        widget->setPalette(palette);
        widget->setAutoFillBackground(false);
    };
    clear(area);
    area->viewport()->setAutoFillBackground(false);
    if (QWidget* content = area->widget())
        clear(content);
}

int ScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return extent;
    case PM_ScrollBarSliderMin:
        return minimumHandleLength;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ScrollBarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const
{
    // A click beside the handle moves it there, as on every other desktop today.
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect ScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                     SubControl subControl, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect slider = sliderRect(*bar);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect r = bar->rect;
    QRect result;
    switch (subControl) {
    case SC_ScrollBarGroove:
        result = r;
        break;
    case SC_ScrollBarSlider:
        result = slider;
        break;
    case SC_ScrollBarSubPage:
        result = horizontal ? QRect(r.left(), r.top(), slider.left() - r.left(), r.height())
                            : QRect(r.left(), r.top(), r.width(), slider.top() - r.top());
        break;
    case SC_ScrollBarAddPage:
        result =
            horizontal
                ? QRect(slider.right() + 1, r.top(), r.right() - slider.right(), r.height())
                : QRect(r.left(), slider.bottom() + 1, r.width(), r.bottom() - slider.bottom());
        break;
    default: // no arrow buttons, no first/last buttons
        break;
    }
    return visualRect(bar->direction, r, result);
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The groove stays clear; only a bar with somewhere to scroll shows a handle.
    if (bar->maximum <= bar->minimum)
        return;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    QRectF handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
    const double inset = (extent - handleWidth) / 2.0;
    handle =
        horizontal ? handle.adjusted(2, inset, -2, -inset) : handle.adjusted(inset, 2, -inset, -2);
    const bool active =
        (bar->state & State_Sunken) ||
        ((bar->state & State_MouseOver) && bar->activeSubControls == SC_ScrollBarSlider);
    const QColor muted = ThemeHost::colorsFor(widget).muted;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(PaintKit::withOpacity(muted, active ? 0.85 : 0.55));
    const double radius = (horizontal ? handle.height() : handle.width()) / 2.0;
    PaintKit::paintShapeInBands(*painter, handle,
                                [&] { painter->drawRoundedRect(handle, radius, radius); });
    painter->restore();
}

void ScrollBarStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const
{
    // Some callers draw the bar's parts one by one; those parts are drawn above or not at all.
    switch (element) {
    case CE_ScrollBarAddLine:
    case CE_ScrollBarSubLine:
    case CE_ScrollBarAddPage:
    case CE_ScrollBarSubPage:
    case CE_ScrollBarFirst:
    case CE_ScrollBarLast:
    case CE_ScrollBarSlider:
        return;
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

} // namespace varnelle
