/*
 * Draws a 100 degree arc over a fainter full ring and turns it with an AnimatedValue that loops
 * from 0 to 1. Appearing and a change of the reduce-motion setting both go through start().
 */
#include "ui/controls/BusyIndicator.h"

#include "ui/motion/AnimationDriver.h"
#include "ui/theme/PaintKit.h"

#include <QPainter>

#include <cmath>

namespace varnelle {

BusyIndicator::BusyIndicator(ThemedText::ColorRole color, QWidget* parent, AnimationDriver* driver)
    : ThemedWidget(parent), m_color(std::move(color)), m_turn(new AnimatedValue(this, 0, driver))
{
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Working"));
}

void BusyIndicator::start()
{
    if (reduceMotion()) {
        // With reduced motion the arc is drawn at its resting angle and no loop is begun.
        m_turn->set(0);
        return;
    }
    m_turn->set(0);
    m_turn->animateTo(1, Animation::linear(1.0).repeatForever(false));
}

void BusyIndicator::appeared()
{
    start();
}

void BusyIndicator::reduceMotionChanged(bool)
{
    start();
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = m_color(colors());
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(PaintKit::withOpacity(c, 0.3), 2));
    p.drawEllipse(r);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts sixteenths of a degree counter-clockwise from three o'clock. The minus makes
    // the turn clockwise and 90 * 16 puts 0 at the top: a value of 0.25 gives -1440 + 1440 = 0,
    // three o'clock.
    const int start = static_cast<int>(std::lround(-m_turn->value() * 360 * 16)) + 90 * 16;
    p.drawArc(r, start, 100 * 16);
}

} // namespace varnelle
