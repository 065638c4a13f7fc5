/*
 * Draws a text button in one of three styles and animates its press. The pressed and released
 * signals drive m_scale, which paintEvent() reads through pressScale(). A primary button also has
 * a graphics effect for its glow, which updateEffect() refreshes whenever prominence or the
 * enabled state changes. Size hints, painting and the reported baseline share the same font, and
 * padding() serves both measuring and drawing, so the label fits the size the button asks for.
 */
#include "ui/ThemedButton.h"

#include "ui/AnimationDriver.h"
#include "ui/AppFont.h"
#include "ui/DesignTokens.h"
#include "ui/PaintKit.h"
#include "ui/ShadowEffect.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace varnelle {

namespace {
const Animation kPressSpring = Animation::spring(0.35, 0.8);
}

ThemedButton::ThemedButton(const QString& text, ButtonStyle style, QWidget* parent,
                           AnimationDriver* driver)
    : QAbstractButton(parent), m_style(style), m_scale(new AnimatedValue(this, 1.0, driver))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    if (style == ButtonStyle::ghost)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Ghost buttons do not shrink; they show a press by the tint that paintEvent() draws while
    // isDown().
    if (style != ButtonStyle::ghost) {
        connect(this, &QAbstractButton::pressed, this, [this] {
            m_scale->animateTo(0.97, kPressSpring);
        });
        connect(this, &QAbstractButton::released, this, [this] {
            m_scale->animateTo(1.0, kPressSpring);
        });
    }
    // QWidget::update has several overloads, so the one without arguments has to be picked
    // explicitly.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    updateEffect();
}

void ThemedButton::setProminent(bool prominent)
{
    if (prominent == m_prominent)
        return;
    // Must be set before updateEffect(), which reads it through glowColor().
    m_prominent = prominent;
    updateEffect();
    update();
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
    // Rounded up, since a fraction of a pixel too few would make paintEvent() elide the label. A
    // secondary label 50.3 px wide plus 32 px of padding asks for 83 px.
    return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text()) + pad.left() + pad.right())),
                 static_cast<int>(std::ceil(fm.height() + pad.top() + pad.bottom())));
}

QSize ThemedButton::minimumSizeHint() const
{
    if (m_style == ButtonStyle::ghost)
        return sizeHint();
    // The other styles may shrink to their padding, 32 px, with the label elided to suit. A ghost
    // button keeps room for its whole label.
    return QSize(static_cast<int>(padding().left() + padding().right()), sizeHint().height());
}

int ThemedButton::firstBaseline() const
{
    const QFontMetricsF fm(AppFont::subhead());
    // Centres the line of text vertically. At height 44, with a font height of 20 and an ascent of
    // 16, the baseline is 12 + 16 = 28. paintEvent() draws at this same value, so neighbours
    // aligned to it match the visible text.
    return static_cast<int>(std::round((height() - fm.height()) / 2.0 + fm.ascent()));
}

QColor ThemedButton::glowColor() const
{
    // Reduce Transparency removes blurred glows.
    if (m_style != ButtonStyle::primary || !m_prominent || accessibility(this).reduceTransparency())
        return QColor(Qt::transparent);
    return themeColors(this).glow;
}

void ThemedButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The effect holds its own copy of the opacity, so a change between enabled and disabled has
    // to be passed on to it.
    if (event->type() == QEvent::EnabledChange)
        updateEffect();
}

void ThemedButton::updateEffect()
{
    if (m_style != ButtonStyle::primary)
        return;
    // Created once and reused. setGraphicsEffect() hands ownership to the button, and installing
    // another effect would delete this one and leave m_effect dangling.
    if (!m_effect) {
        m_effect = new ShadowEffect(this);
        m_effect->setSurface(Radius::control);
        // The callback reads the glow and the scale at the time it is called, so they can follow
        // the press animation and preference changes without a call to updateEffect(). Capturing
        // this is sound because the button owns the effect.
        m_effect->setLiveState([this] {
            return ShadowEffect::Live{{glowColor()}, pressScale()};
        });
        setGraphicsEffect(m_effect);
    }
    m_effect->setShadows({{glowColor(), 18, {0, 4}}});
    m_effect->setOpacity(drawnOpacity());
}

void ThemedButton::paintEvent(QPaintEvent*)
{
    const ThemeColors& c = themeColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());

    const QRectF full(rect());
    const double s = pressScale();
    // Moves the origin to the centre and back, so the face shrinks evenly. At 0.97 a button 200 px
    // wide draws in by 3 px on each side.
    p.translate(full.center());
    p.scale(s, s);
    p.translate(-full.center());

    const double r = Radius::control;
    QColor textColor;
    switch (m_style) {
    case ButtonStyle::primary: {
        const auto g = c.onAccentSafeGradient();
        p.fillPath(PaintKit::continuousRoundedRect(full, r),
                   PaintKit::linearGradient(full, {0, 0}, {1, 1}, {{0.0, g[0]}, {1.0, g[1]}}));
        PaintKit::strokeInside(p, full, r, 0.5, PaintKit::withOpacity(Qt::white, 0.25));
        textColor = c.onAccent;
        break;
    }
    case ButtonStyle::secondary:
        p.fillPath(PaintKit::continuousRoundedRect(full, r), c.surface);
        PaintKit::strokeInside(p, full, r, Hairline::regular, c.border);
        textColor = c.fg;
        break;
    case ButtonStyle::ghost:
        if (isDown())
            p.fillPath(PaintKit::continuousRoundedRect(full, r), c.accentSoft);
        textColor = c.accentText;
        break;
    }

    const QFontMetricsF fm(AppFont::subhead());
    const QMarginsF pad = padding();
    // Held at zero when the button is narrower than its padding, so the elision is not given a
    // negative width.
    const double available = std::max(0.0, full.width() - pad.left() - pad.right());
    const QString shown = fm.elidedText(text(), Qt::ElideRight, available);
    // Centred by the width of the elided text, not the full label: 60 px of text in a 200 px
    // button starts at 70. The position is in unscaled coordinates; the painter's transform
    // shrinks the label together with the face.
    const double x = full.left() + (full.width() - fm.horizontalAdvance(shown)) / 2.0;
    PaintKit::drawTextLine(p, QPointF(x, firstBaseline()), shown, AppFont::subhead(), textColor);
}

} // namespace varnelle
