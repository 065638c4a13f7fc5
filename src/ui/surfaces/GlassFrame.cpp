#include "ui/surfaces/GlassFrame.h"

#include "ui/surfaces/GlassSurface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>

namespace varnelle {

GlassFrame::GlassFrame(Kind kind, QWidget* parent)
    : ThemedWidget(parent), m_kind(kind), m_layout(new QHBoxLayout(this))
{
    const int h = qRound(GlassSurface::pillHorizontalPadding);
    const int v = qRound(GlassSurface::pillVerticalPadding);
    m_layout->setContentsMargins(h, v, h, v);
    m_layout->setSpacing(4);
    applyForeground();
}

void GlassFrame::setOn(bool on)
{
    if (on == m_isOn)
        return;
    m_isOn = on;
    applyForeground();
    update();
}

QColor GlassFrame::foregroundColor() const
{
    if (m_kind == Kind::chip)
        return colors().fg;
    return m_isOn ? colors().accentText : colors().muted;
}

void GlassFrame::changeEvent(QEvent* event)
{
    ThemedWidget::changeEvent(event);
    // The theme arrives as a new palette from the window; and a frame moved under another host
    // takes that host's colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyForeground();
}

void GlassFrame::applyForeground()
{
    // Text inside takes the frame's foreground colour through the inherited palette. Only these
    // two roles are set here; the rest keep following the window.
    const QColor fg = foregroundColor();
    if (palette().color(QPalette::WindowText) == fg && palette().color(QPalette::Text) == fg)
        return;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, fg);
    pal.setColor(QPalette::Text, fg);
    setPalette(pal);
}

void GlassFrame::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // A chip is the pill that is never on.
    GlassSurface::paintKeptPill(p, size(), devicePixelRatioF(), m_kind == Kind::pill && m_isOn,
                                colors(), reduceTransparency(), event->region());
}

} // namespace varnelle
