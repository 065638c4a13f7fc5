/*
 * Paints a section's emblem tile from its check state and four animated values. State changes on a
 * visible tile, its appearance and Reduce Motion changes all lead to syncMotion(), which starts or
 * rests the loops and has settleBadge() bring the badge in or clear it. paintEvent() changes
 * nothing: it reads the state and the current values through the small accessors and layers halo,
 * plate, emblem and badge from back to front.
 */
#include "ui/scan/SectionEmblemTile.h"

#include "ui/motion/AnimationDriver.h"
#include "ui/scan/SectionEmblems.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/PaintKit.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

using PaintKit::withOpacity;

namespace {

// Opacities from 0 to 1. lookOf() fills them by position, so reordering the fields silently
// changes the look.
struct StateLook {
    double fillTop, fillBottom, borderWhite, borderPlate, shadow, emblemOpacity;
};

// Finished, active and failed tiles keep the full-strength plate; waiting, skipped and
// unavailable ones dim it.
StateLook lookOf(const SectionCheckStatus& state)
{
    using Kind = SectionCheckStatus::Kind;
    switch (state.kind()) {
    case Kind::queued:
    case Kind::skipped:
    case Kind::unavailable:
        return {0.16, 0.06, 0.10, 0.18, 0.12, 0.72};
    default:
        return {0.34, 0.14, 0.28, 0.45, 0.24, 1};
    }
}

} // namespace

// A size that is not finite or is below 1 becomes 1, because sizeHint() converts it to an int and
// paintEvent() scales everything by it. The badge value starts at 0, so even a tile created with a
// finished state shows no badge until syncMotion() runs.
SectionEmblemTile::SectionEmblemTile(Section section, SectionCheckStatus state, QColor tint,
                                     double size, QWidget* parent, AnimationDriver* driver)
    : ThemedWidget(parent), m_section(section), m_state(state), m_tint(std::move(tint)),
      m_size(std::isfinite(size) ? std::max(size, 1.0) : 1.0),
      m_swing(new AnimatedValue(this, 0, driver)), m_phase(new AnimatedValue(this, 0, driver)),
      m_lit(new AnimatedValue(this, 0, driver)), m_settled(new AnimatedValue(this, 0, driver))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString()); // the screen beside it speaks for it
}

double SectionEmblemTile::margin() const
{
    // The shadow uses a blur of 0.06 and an offset of 0.022 of the size, together less than this
    // tenth. For a size of 64 the margin is 7 and the widget's side 78.
    return std::ceil(m_size * 0.1);
}

QSize SectionEmblemTile::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size + 2 * margin()));
    return {side, side};
}

QRectF SectionEmblemTile::tileRect() const
{
    return {margin(), margin(), m_size, m_size};
}

bool SectionEmblemTile::isLive() const
{
    return m_state.isActive() && !reduceMotion();
}

void SectionEmblemTile::setState(const SectionCheckStatus& state)
{
    // An equal state must not reach syncMotion(), which would throw the running loops back to
    // their start.
    if (state == m_state)
        return;
    m_state = state;
    // While the tile is hidden only the state is stored; appeared() starts the motion that fits
    // it.
    if (isVisible())
        syncMotion();
    update();
}

void SectionEmblemTile::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void SectionEmblemTile::appeared()
{
    syncMotion();
}

void SectionEmblemTile::reduceMotionChanged(bool)
{
    syncMotion();
    update();
}

void SectionEmblemTile::syncMotion()
{
    // Comes before the early return because finished states are not live but still need their
    // badge.
    settleBadge();
    // An active tile under Reduce Motion ends here too. It keeps its halo at the resting opacity
    // of 0.55 and its plate at scale 1.
    if (!isLive()) {
        m_swing->set(0);
        m_phase->set(0);
        m_lit->set(0);
        return;
    }
    // Each loop gets its starting value first, so a restart begins from the same pose. The swing
    // runs from -1 to 1, with its resting value 0 in the middle.
    m_swing->set(-1);
    m_phase->set(0);
    m_lit->set(0);
    m_swing->animateTo(1, Animation::easeInOut(1.6).repeatForever(true));
    m_phase->animateTo(1, Animation::linear(2.4).repeatForever(false));
    m_lit->animateTo(1, Animation::easeInOut(1.1).repeatForever(true));
}

void SectionEmblemTile::settleBadge()
{
    using Kind = SectionCheckStatus::Kind;
    if (m_state.kind() == Kind::queued || m_state.kind() == Kind::active) {
        // Clearing the value lets the next result spring in again when a section is checked anew.
        m_settled->set(0);
        return;
    }
    // Tests the target, not the current value, so a call during the spring does not restart it. A
    // change from one badge to another, such as clear to findings, swaps the symbol without a new
    // spring.
    if (m_settled->target() >= 1)
        return;
    if (reduceMotion())
        m_settled->set(1);
    else
        m_settled->animateTo(1, Animation::spring(0.34, 0.68));
}

double SectionEmblemTile::swing() const
{
    return m_swing->value();
}
double SectionEmblemTile::phase() const
{
    return m_phase->value();
}
double SectionEmblemTile::haloOpacity() const
{
    return 0.55 + 0.45 * std::clamp(m_lit->value(), 0.0, 1.0);
}
double SectionEmblemTile::plateScale() const
{
    return m_state.isActive() ? 1 + 0.03 * std::clamp(m_lit->value(), 0.0, 1.0) : 1.0;
}
double SectionEmblemTile::badgeScale() const
{
    // Not clamped, so a spring that passes its target shows as a brief overshoot: 1.1 gives a
    // scale of 1.045. badgeOpacity() clamps the same value because an opacity must stay within 0
    // and 1.
    return 0.55 + 0.45 * m_settled->value();
}
double SectionEmblemTile::badgeOpacity() const
{
    return std::clamp(m_settled->value(), 0.0, 1.0);
}

// Colours the plate's fill and lower border as well as the emblem, so a failed, skipped or
// unavailable tile loses its tint throughout.
QColor SectionEmblemTile::emblemColor() const
{
    using Kind = SectionCheckStatus::Kind;
    switch (m_state.kind()) {
    case Kind::failed:
    case Kind::skipped:
    case Kind::unavailable:
        return colors().faint;
    default:
        return m_tint;
    }
}

QColor SectionEmblemTile::badgeColor() const
{
    using Role = SectionCheckStatus::BadgeRole;
    switch (m_state.badgeRole()) {
    case Role::clear:
        return colors().success;
    case Role::findings:
        return m_tint;
    case Role::warning:
        return colors().warn;
    case Role::muted:
        return colors().faint;
    case Role::none:
        return {};
    }
    return {};
}

void SectionEmblemTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = colors();
    const double s = m_size;
    const QRectF tile = tileRect();
    const QPointF centre = tile.center();
    const StateLook look = lookOf(m_state);
    const QColor plateColor = emblemColor();

    if (m_state.isActive()) {
        QRadialGradient halo(centre, s / 2);
        halo.setColorAt(0, withOpacity(m_tint, 0.42));
        halo.setColorAt(0.55, withOpacity(m_tint, 0.16));
        halo.setColorAt(1, withOpacity(m_tint, 0));
        p.save();
        p.setOpacity(haloOpacity());
        QPainterPath circle;
        circle.addEllipse(tile);
        p.fillPath(circle, halo);
        p.restore();
    }

    p.save();
    const double scale = plateScale();
    // Moving the centre to the origin and back makes the plate grow evenly about its middle. At
    // size 100 and scale 1.03 each side moves out by 1.5.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    const double radius = 0.26 * s;
    const QPainterPath plate = PaintKit::continuousRoundedRect(tile, radius);
    PaintKit::drawShadow(p, plate, QColor::fromRgbF(0, 0, 0, look.shadow), 0.06 * s,
                         {0, 0.022 * s});
    // The panel colour goes down first, as the tint gradient over it is translucent.
    p.fillPath(plate, c.panel);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, withOpacity(plateColor, look.fillTop));
    fill.setColorAt(1, withOpacity(plateColor, look.fillBottom));
    p.fillPath(plate, fill);
    QLinearGradient border(tile.topLeft(), tile.bottomLeft());
    border.setColorAt(0, QColor::fromRgbF(1, 1, 1, look.borderWhite));
    border.setColorAt(1, withOpacity(plateColor, look.borderPlate));
    // Below a size of 62.5 the proportional width would drop under half a unit, so the minimum
    // takes over.
    PaintKit::strokeInside(p, tile, radius, std::max(0.008 * s, 0.5), border);
    p.restore();

    // The plate's transform has been restored, so the emblem keeps its size while the plate
    // pulses.
    const double e = 0.56 * s;
    EmblemInputs inputs{plateColor, swing(), phase(), isLive(), &c};
    p.save();
    p.setOpacity(look.emblemOpacity);
    paintSectionEmblem(p, QRectF(centre.x() - e / 2, centre.y() - e / 2, e, e), m_section, inputs);
    p.restore();

    const std::string_view badge = m_state.badgeSymbol();
    // The opacity test also skips the badge while its value is still 0 or less.
    if (!badge.empty() && badgeOpacity() > 0) {
        const double side = 0.28 * s * badgeScale();
        // At size 100 the badge's centre lies 34 right of and below the middle. Settled, its side
        // is 28, so it reaches 48 and stays within the tile's half width of 50.
        const QPointF at = centre + QPointF(0.34 * s, 0.34 * s);
        const QRectF box(at.x() - side / 2, at.y() - side / 2, side, side);
        p.save();
        p.setOpacity(badgeOpacity());
        QPainterPath disc;
        const double inset = 0.03 * s * badgeScale();
        disc.addEllipse(box.adjusted(inset, inset, -inset, -inset));
        p.fillPath(disc, c.panel);
        SymbolCatalog::paint(p, box, badge, badgeColor());
        p.restore();
    }
}

} // namespace varnelle
