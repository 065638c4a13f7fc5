/*
 * Draws an on/off switch whose knob position is an animated number from 0 to 1. QAbstractButton
 * keeps the checked state; its toggled signal sends the number to the matching end, and paintEvent
 * hands the current value to paintSwitch(). That function is static and works only from its
 * arguments, so a list can draw the same switch without a widget.
 */
#include "ui/controls/ToggleSwitch.h"

#include "ui/motion/AnimationDriver.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeHost.h"
#include "ui/theme/ThemedWidget.h"

#include <QPainter>

namespace varnelle {

ToggleSwitch::ToggleSwitch(QWidget* parent, AnimationDriver* driver)
    : QAbstractButton(parent), m_knob(new AnimatedValue(this, 0.0, driver)),
      m_focusRing(new FocusRing(this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // A switch set before it is on screen takes its place at once, so it does not slide when
        // its page opens.
        if (isVisible() && !accessibility(this).reduceMotion())
            m_knob->animateTo(on ? 1.0 : 0.0, Animation::easeInOut(0.18));
        else
            m_knob->set(on ? 1.0 : 0.0);
    });
}

double ToggleSwitch::knobPosition() const
{
    return m_knob->value();
}

void ToggleSwitch::paintSwitch(QPainter& p, const QRectF& track, double t, const ThemeColors& c)
{
    // The painter may belong to a list in the middle of its own drawing, so its pen, brush and
    // hints are put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = PaintKit::continuousRoundedRect(track, track.height() / 2);
    p.fillPath(shape, c.borderStrong);
    // The accent is laid over the quiet track at opacity t, so the colour blends across as the
    // knob moves.
    if (t > 0)
        p.fillPath(shape, PaintKit::withOpacity(c.accent, t));
    const double inset = 2;
    const double d = track.height() - 2 * inset;
    // In a 36 by 20 track the knob is 16 wide and has 36 - 4 - 16 = 16 pixels to travel, so its
    // left edge goes from 2 to 18.
    const double x = track.left() + inset + t * (track.width() - 2 * inset - d);
    const QRectF knob(x, track.top() + inset, d, d);
    QPainterPath knobPath;
    knobPath.addEllipse(knob);
    PaintKit::drawShadow(p, knobPath, QColor(0, 0, 0, 60), 2, {0, 1});
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    p.restore();
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    // The switch keeps its own size in the middle of whatever room it is given: a widget of 50 by
    // 30 puts the track at 7, 5.
    const QRectF track(QRectF(rect()).center() -
                           QPointF(switchSize.width() / 2.0, switchSize.height() / 2.0),
                       QSizeF(switchSize));
    paintSwitch(p, track, knobPosition(), themeColors(this));
    if (showsFocusRing()) // on the accent track an accent ring would vanish
        PaintKit::drawFocusRing(p, track, track.height() / 2, themeColors(this).fg);
}

bool ToggleSwitch::showsFocusRing() const
{
    return m_focusRing->isShown();
}

} // namespace varnelle
