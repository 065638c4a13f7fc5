/*
 * Draws a text button in one of three looks and keeps its press scale, glow and label in step with
 * its state. Presses drive an animated scale, which both the painted face and the glow read
 * through pressScale(), so they shrink together. The glow depends on style, prominence, enabled
 * state and Reduce Transparency; a change of prominence or enabled state goes through
 * updateGlow(). The size methods measure the same font and shown text that paintEvent draws, so a
 * button given its hinted width has room for its words.
 */
#include "ui/controls/ThemedButton.h"

#include "ui/motion/AnimationDriver.h"
#include "ui/surfaces/ShadowCaster.h"
#include "ui/text/OutsideText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/DesignTokens.h"
#include "ui/theme/PaintKit.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {
const Animation kPressSpring = Animation::spring(0.35, 0.8);
}

ThemedButton::ThemedButton(const QString& text, ButtonStyle style, QWidget* parent,
                           AnimationDriver* driver)
    : QAbstractButton(parent), m_style(style), m_scale(new AnimatedValue(this, 1.0, driver)),
      m_focusRing(new FocusRing(this))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Has Qt repaint the button when the pointer enters or leaves, which the hover fills in
    // paintEvent rely on.
    setAttribute(Qt::WA_Hover);
    if (style == ButtonStyle::ghost)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A ghost button has no press scale to drive: pressScale() answers 1 for it, and its press
    // shows as a tint instead.
    if (style != ButtonStyle::ghost) {
        connect(this, &QAbstractButton::pressed, this, [this] { animatePress(0.97); });
        connect(this, &QAbstractButton::released, this, [this] { animatePress(1.0); });
    }
    // update() has several overloads, so qOverload<> picks the one without arguments.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    updateGlow();
}

// Both branches end at the same value; under Reduce Motion it is reached in one step. The
// preference is read at each press and release, so a change to it counts from the next one.
void ThemedButton::animatePress(double scale)
{
    if (accessibility(this).reduceMotion())
        m_scale->set(scale);
    else
        m_scale->animateTo(scale, kPressSpring);
}

void ThemedButton::setProminent(bool prominent)
{
    if (prominent == m_prominent)
        return;
    m_prominent = prominent;
    updateGlow();
    update();
}

QString ThemedButton::shownText() const
{
    return shownActionText(text());
}

double ThemedButton::pressScale() const
{
    return m_style == ButtonStyle::ghost ? 1.0 : m_scale->value();
}

QMarginsF ThemedButton::padding() const
{
    if (m_style == ButtonStyle::ghost)
        return {12, 8, 12, 8};
    return {16, 12, 16, 12};
}

QSize ThemedButton::sizeHint() const
{
    const QFontMetricsF fm(AppFont::subhead());
    const QMarginsF pad = padding();
    return QSize(
        static_cast<int>(std::ceil(fm.horizontalAdvance(shownText()) + pad.left() + pad.right())),
        static_cast<int>(std::ceil(fm.height() + pad.top() + pad.bottom())));
}

// Primary and secondary buttons may be squeezed down to their side padding, 32 pixels, with the
// label elided on the way; a ghost button keeps its whole label.
QSize ThemedButton::minimumSizeHint() const
{
    if (m_style == ButtonStyle::ghost)
        return sizeHint();
    return QSize(static_cast<int>(padding().left() + padding().right()), sizeHint().height());
}

// The words are measured when this is called, so a longer text set later needs another call.
void ThemedButton::setDesignWidth(int width)
{
    setFixedWidth(std::max(width, sizeHint().width()));
}

void ThemedButton::setDesignMaximumWidth(int width)
{
    // With words 120 wide and a design width of 100, both limits become 120 and the width is
    // fixed; with a design width of 200 the button may range from 120 to 200.
    const int words = sizeHint().width();
    setMaximumWidth(std::max(width, words));
    setMinimumWidth(words);
}

int ThemedButton::firstBaseline() const
{
    const QFontMetricsF fm(AppFont::subhead());
    return static_cast<int>(std::round((height() - fm.height()) / 2.0 + fm.ascent()));
}

QColor ThemedButton::glowColor() const
{
    // Reduce Transparency removes blurred glows; a button that cannot be pressed casts none.
    if (m_style != ButtonStyle::primary || !m_prominent || !isEnabled() ||
        accessibility(this).reduceTransparency())
        return QColor(Qt::transparent);
    return themeColors(this).glow;
}

// The glow is drawn outside this button's own painting, so a change of the enabled state has to be
// passed on to it here.
void ThemedButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        updateGlow();
}

bool ThemedButton::showsFocusRing() const
{
    return m_focusRing->isShown();
}

// Called from the constructor too, so a primary button has its caster from the start, even while
// its glow is transparent. The other styles never get one and leave m_glow null.
void ThemedButton::updateGlow()
{
    if (m_style != ButtonStyle::primary)
        return;
    if (!m_glow) {
        // Cast beside the button, not through its graphics effect, so a screen may fade it.
        m_glow = ShadowCaster::install(this, Radius::control, {{glowColor(), 18, {0, 4}}});
        // Asked for live values, the caster gets the present colour, scale and opacity, in place
        // of the ones it was installed with.
        m_glow->setLiveState([this] {
            return ShadowCaster::Live{{glowColor()}, pressScale(), drawnOpacity()};
        });
    }
    m_glow->update();
}

void ThemedButton::paintEvent(QPaintEvent*)
{
    const ThemeColors& c = themeColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());

    const QRectF full(rect());
    const double s = pressScale();
    // Scales about the centre rather than the top left corner: at 0.97 a face 100 wide runs from
    // 1.5 to 98.5.
    p.translate(full.center());
    p.scale(s, s);
    p.translate(-full.center());

    const double r = Radius::control;
    QColor textColor;
    // A control that cannot be pressed is drawn in the page's neutral colours, never as a
    // faded accent, which still reads as something to click.
    const ButtonStyle drawnStyle =
        !isEnabled() && m_style == ButtonStyle::primary ? ButtonStyle::secondary : m_style;
    switch (drawnStyle) {
    case ButtonStyle::primary: {
        auto g = c.onAccentSafeGradient();
        if (isHovered() && isEnabled())
            g[0] = c.accentHover;
        PaintKit::fillShape(
            p, PaintKit::continuousRoundedRect(full, r),
            PaintKit::linearGradient(full, {0, 0}, {1, 1}, {{0.0, g[0]}, {1.0, g[1]}}));
        PaintKit::strokeInside(p, full, r, 0.5, PaintKit::withOpacity(Qt::white, 0.25));
        textColor = c.onAccent;
        break;
    }
    case ButtonStyle::secondary:
        PaintKit::fillShape(p, PaintKit::continuousRoundedRect(full, r),
                            isHovered() && isEnabled() ? c.surfaceHover : c.surface);
        PaintKit::strokeInside(p, full, r, Hairline::regular,
                               isHovered() && isEnabled() ? c.borderStrong : c.border);
        textColor = c.fg;
        break;
    case ButtonStyle::ghost:
        if (isDown())
            PaintKit::fillShape(p, PaintKit::continuousRoundedRect(full, r), c.accentSoft);
        else if (isHovered() && isEnabled())
            PaintKit::fillShape(p, PaintKit::continuousRoundedRect(full, r),
                                PaintKit::withOpacity(c.accentSoft, 0.5));
        textColor = c.accentText;
        break;
    }
    // Set after the switch, so it overrides the text colour of whichever look was drawn, a ghost's
    // included.
    if (!isEnabled())
        textColor = c.muted;

    const QMarginsF pad = padding();
    const double available = std::max(0.0, full.width() - pad.left() - pad.right());
    // Elided before the advance is read below: advance() takes no text, so it can only speak of
    // the line m_label holds.
    const QString& shown = m_label.elided(shownText(), AppFont::subhead(), available);
    const double x = full.left() + (full.width() - m_label.advance()) / 2.0;
    m_label.draw(p, QPointF(x, firstBaseline()), shown, AppFont::subhead(), textColor);
    if (showsFocusRing())
        PaintKit::drawFocusRing(p, full, r,
                                m_style == ButtonStyle::primary ? c.onAccent : c.accentText);
}

} // namespace varnelle
