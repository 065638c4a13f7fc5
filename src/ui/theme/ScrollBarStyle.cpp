/*
 * Measures and paints scroll bars as a slim handle without arrows, and hands other controls to the
 * wrapped style. One helper works out the handle's rectangle from the bar's option; subControlRect
 * cuts the bar into handle and page areas around it, and drawComplexControl asks subControlRect
 * where to paint, so the drawn handle and the clickable one come from the same numbers. Two
 * toolbar icons are returned inside an engine that fetches the real picture later. The style adds
 * no fields of its own: each answer is derived from the option, the widget and the constants.
 */
#include "ui/theme/ScrollBarStyle.h"

#include <QPalette>
#include <QScrollArea>

#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeHost.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionSlider>

#include <algorithm>
#include <optional>

namespace varnelle {

namespace {

// The handle's place along the whole bar (there are no arrow buttons).
QRect sliderRect(const QStyleOptionSlider& bar)
{
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QRect r = bar.rect;
    const int length = horizontal ? r.width() : r.height();
    // Widened before subtracting, because the limits may lie further apart than an int can hold:
    // -2,000,000,000 to 2,000,000,000 is a range of 4,000,000,000.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int handle = length;
    if (range > 0) {
        // The handle takes the share of the bar that one page takes of the whole content. With a
        // length of 400, values 0 to 300 and a page of 100, the share is 100 / 400 and the handle
        // is 100 long. With no range the handle keeps the full length set above.
        const double share = double(bar.pageStep) / double(range + bar.pageStep);
        // On a bar shorter than the minimum handle the lower bound shrinks to the bar's length;
        // std::clamp needs its lower bound not to exceed the upper.
        handle = std::clamp(static_cast<int>(length * share),
                            std::min(ScrollBarStyle::minimumHandleLength, length), length);
    }
    // The handle can travel only over the length it doesn't cover. In the example above that is
    // 300 pixels, so position 150 of 300 puts it at offset 150. sliderPosition, unlike the value,
    // follows a drag even when tracking is off.
    const int offset = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                       length - handle, bar.upsideDown);
    return horizontal ? QRect(r.x() + offset, r.y(), handle, r.height())
                      : QRect(r.x(), r.y() + offset, r.width(), handle);
}

// An icon of the style underneath, asked of it when first drawn or measured.
class DeferredStandardIcon : public QIconEngine {
public:
    DeferredStandardIcon(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : m_style(style), m_which(which), m_widget(widget)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Goes through icon() like the other queries, so merely asking for a pixmap, a size or
        // isNull() also triggers the fetch.
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("varnelle-deferred-standard"); }
    // The copy takes along an icon already fetched; a copy made before that fetches its own.
    QIconEngine* clone() const override { return new DeferredStandardIcon(*this); }

private:
    const QIcon& icon()
    {
        // The optional tells "not asked yet" from "asked and got an empty icon", so an empty
        // result is kept too and not asked for again.
        if (!m_icon)
            m_icon = m_style ? m_style->standardIcon(m_which, nullptr, m_widget) : QIcon();
        return *m_icon;
    }

    // The icon can outlive the style and the widget it was requested for. QPointer turns null when
    // either is destroyed: without the style the icon is empty, without the widget the style is
    // asked with a null one.
    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QPointer<const QWidget> m_widget;
    std::optional<QIcon> m_icon;
};

} // namespace

// The proxy takes ownership of the base; given null, QProxyStyle uses the default style.
ScrollBarStyle::ScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

// The deferred engine gets baseStyle(), not this style. It later asks with a null option, so
// asking this style would land in the same branch again and yield another deferred icon instead of
// a picture.
QIcon ScrollBarStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                   const QWidget* widget) const
{
    // Asked with no option, as a menu bar and a toolbar ask at their construction; an icon
    // asked for an option's look is read at once.
    if ((icon == SP_ToolBarHorizontalExtensionButton ||
         icon == SP_ToolBarVerticalExtensionButton) &&
        !option)
        return QIcon(new DeferredStandardIcon(baseStyle(), icon, widget));
    return QProxyStyle::standardIcon(icon, option, widget);
}

void ScrollBarStyle::installForApplication()
{
    // QApplication takes ownership of the style, and deletes it when another is set.
    QApplication::setStyle(new ScrollBarStyle);
}

void ScrollBarStyle::clearBackground(QScrollArea* area)
{
    // The window's colour and the shades made from it clear, as a clear background gives them,
    // for the area and (by inheritance) everything in it.
    const auto clear = [](QWidget* widget) {
        // Starts from the widget's current palette and changes six roles in all colour groups;
        // Base and the text roles stay as they are.
        QPalette palette = widget->palette();
        for (const QPalette::ColorRole role :
             {QPalette::Window, QPalette::Light, QPalette::Midlight, QPalette::Dark, QPalette::Mid,
              QPalette::Shadow})
            palette.setBrush(role, Qt::transparent);
        widget->setPalette(palette);
        widget->setAutoFillBackground(false);
    };
    clear(area);
    // The viewport needs no palette of its own, since it inherits the area's, but the fill flag is
    // not inherited and must be cleared here.
    area->viewport()->setAutoFillBackground(false);
    if (QWidget* content = area->widget())
        clear(content);
}

// Reports the same constants the handle's geometry uses, so layouts reserve the thickness that is
// drawn.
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
        // The page areas are the rest of the groove on either side of the handle, and their size
        // is zero when the handle touches that end.
        result = horizontal ? QRect(r.left(), r.top(), slider.left() - r.left(), r.height())
                            : QRect(r.left(), r.top(), r.width(), slider.top() - r.top());
        break;
    case SC_ScrollBarAddPage:
        // QRect's right() is the last pixel inside, hence the + 1. For a bar of 400 with the
        // handle at 150 and 100 long, right() is 249, so this area starts at 250 and is 399 - 249
        // = 150 wide: 150 + 100 + 150 fill the bar without gap or overlap.
        result =
            horizontal
                ? QRect(slider.right() + 1, r.top(), r.right() - slider.right(), r.height())
                : QRect(r.left(), slider.bottom() + 1, r.width(), r.bottom() - slider.bottom());
        break;
    default: // no arrow buttons, no first/last buttons
        break;
    }
    // Everything above is computed left to right; this mirrors it within the bar for right-to-left
    // layouts. A handle of 100 at the left end of a 400 bar moves to 300.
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
    // Already mirrored by subControlRect, so it must not be mirrored again here.
    QRectF handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
    // (10 - 6) / 2 leaves 2 pixels on each side. Only the painting shrinks; the clickable area
    // keeps the full thickness.
    const double inset = (extent - handleWidth) / 2.0;
    handle =
        horizontal ? handle.adjusted(2, inset, -2, -inset) : handle.adjusted(inset, 2, -inset, -2);
    // Any press on the bar strengthens the handle, but hovering does so only when the handle
    // itself is the active part.
    const bool active =
        (bar->state & State_Sunken) ||
        ((bar->state & State_MouseOver) && bar->activeSubControls == SC_ScrollBarSlider);
    const QColor muted = ThemeHost::colorsFor(widget).muted;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(PaintKit::withOpacity(muted, active ? 0.85 : 0.55));
    // Half the thickness makes the ends semicircles: 3 for a handle 6 thick.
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
        // Passing these on would let the style underneath paint its own arrows, groove or handle.
        // drawComplexControl paints without coming through here, so the handle is not lost.
        return;
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

} // namespace varnelle
