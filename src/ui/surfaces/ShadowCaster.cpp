#include "ui/surfaces/ShadowCaster.h"

#include "ui/theme/PaintKit.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {
constexpr const char* kCasterProperty = "varnelle-shadow-caster";
}

ShadowCaster::ShadowCaster(QWidget* target, double cornerRadius, std::vector<Shadow> shadows)
    : QWidget(target->parentWidget()), m_target(target), m_radius(cornerRadius),
      m_shadows(std::move(shadows))
{
    target->setProperty(kCasterProperty, QVariant::fromValue<QObject*>(this));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    installAccessibleElements();
    target->installEventFilter(this);
    // A caster without its target has nothing to draw. Under a parent it goes with the next
    // event-loop turn or with the parent; alone, nothing else would ever free it.
    connect(target, &QObject::destroyed, this, [this] {
        m_live = nullptr;
        if (parentWidget()) {
            hide();
            deleteLater();
        } else {
            delete this;
        }
    });
    follow();
}

ShadowCaster::~ShadowCaster()
{
    if (m_target)
        m_target->setProperty(kCasterProperty, QVariant());
}

ShadowCaster* ShadowCaster::install(QWidget* target, double cornerRadius,
                                    std::vector<Shadow> shadows)
{
    if (!target)
        return nullptr;
    if (ShadowCaster* existing = of(target)) {
        existing->setSurface(cornerRadius);
        existing->setShadows(std::move(shadows));
        return existing;
    }
    return new ShadowCaster(target, cornerRadius, std::move(shadows));
}

ShadowCaster* ShadowCaster::of(const QWidget* target)
{
    if (!target)
        return nullptr;
    return qobject_cast<ShadowCaster*>(target->property(kCasterProperty).value<QObject*>());
}

void ShadowCaster::setShadows(std::vector<Shadow> shadows)
{
    if (shadows == m_shadows)
        return;
    m_shadows = std::move(shadows);
    follow();
    update();
}

void ShadowCaster::setSurface(double cornerRadius)
{
    if (cornerRadius == m_radius)
        return;
    m_radius = cornerRadius;
    update();
}

void ShadowCaster::setLiveState(std::function<Live()> provider)
{
    m_live = std::move(provider);
    update();
}

QMargins ShadowCaster::reach() const
{
    QRectF out(0, 0, 0, 0);
    for (const Shadow& s : m_shadows) {
        const double spread = PaintKit::pixelExtent(1.5 * s.radius) + 2;
        out |= QRectF(-spread, -spread, 2 * spread, 2 * spread).translated(s.offset);
    }
    return {PaintKit::pixelExtent(-out.left()), PaintKit::pixelExtent(-out.top()),
            PaintKit::pixelExtent(out.right()), PaintKit::pixelExtent(out.bottom())};
}

QRegion ShadowCaster::surfaceInterior(const QRectF& surface) const
{
    return PaintKit::roundedInterior(surface, m_radius);
}

ShadowCaster::Live ShadowCaster::liveState() const
{
    Live live;
    if (m_live)
        live = m_live();
    if (!std::isfinite(live.scale))
        live.scale = 1;
    if (!std::isfinite(live.opacity))
        live.opacity = 1;
    return live;
}

double ShadowCaster::targetOpacity() const
{
    // A fade through an opacity effect fades the shadows with it.
    if (m_target)
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_target->graphicsEffect()))
            if (fade->isEnabled())
                return fade->opacity();
    return 1.0;
}

void ShadowCaster::follow()
{
    if (!m_target)
        return;
    if (parentWidget() != m_target->parentWidget())
        setParent(m_target->parentWidget());
    if (!parentWidget()) {
        hide();
        return;
    }
    setGeometry(m_target->geometry().marginsAdded(reach()));
    stackUnder(m_target);
    setVisible(m_target->isVisibleTo(parentWidget()));
}

bool ShadowCaster::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        // A target hidden or shown while its parent is not on screen hears no Show or Hide;
        // without these its caster would stay shown at the target's first geometry.
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        case QEvent::Paint:
            // The target repaints for a press, a palette change or a fade; follow it.
            if (!(liveState() == m_drawn) || targetOpacity() != m_drawnOpacity)
                update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShadowCaster::paintEvent(QPaintEvent* event)
{
    if (!m_target)
        return;
    const Live live = liveState();
    const QMargins m = reach();
    QRectF surface(m.left(), m.top(), m_target->width(), m_target->height());
    if (live.scale != 1.0) {
        const QPointF c = surface.center();
        const double s = live.scale;
        surface = QRectF(c.x() - surface.width() * s / 2, c.y() - surface.height() * s / 2,
                         surface.width() * s, surface.height() * s);
    }
    // The shadows lie outside the surface only. A repaint of the target's inside (a changed
    // figure on a card) reaches the caster beneath it and has nothing of it to draw; drawing
    // the blurred images clipped to nothing would cost more than the figure. What is drawn
    // is not marked as drawn, so a change of colours still repaints the whole caster.
    const QRegion outside =
        (event ? event->region() : QRegion(rect())).subtracted(surfaceInterior(surface));
    if (outside.isEmpty())
        return;
    m_drawn = live;
    m_drawnOpacity = targetOpacity();
    std::vector<Shadow> shadows = m_shadows;
    for (std::size_t i = 0; i < shadows.size() && i < m_drawn.colors.size(); ++i)
        shadows[i].color = m_drawn.colors[i];
    QPainter p(this);
    p.setOpacity(m_drawn.opacity * m_drawnOpacity);
    const qreal ratio = devicePixelRatioF();
    // A caster repaints whole whenever its card moves. The shadows are drawn into an image
    // once for each size and look and copied from it (see keepsSurfaceImage), except while a
    // press scales the surface: each frame of that spring would draw an image for one copy.
    if (live.scale != 1.0 || !PaintKit::keepsSurfaceImage(size(), ratio)) {
        PaintKit::drawShadowsOutside(p, surface, m_radius, shadows, QRectF(rect()));
        return;
    }
    static PaintKit::SurfaceImageCache<ShadowLook> images;
    const ShadowLook look{size(), ratio, surface, m_radius, std::move(shadows)};
    const QImage image = images.image(look, size(), ratio, [&](QPainter& painter) {
        PaintKit::drawShadowsOutside(painter, look.surface, look.radius, look.shadows,
                                     QRectF(rect()));
    });
    // The image is clear over the surface: only the ring around it is copied, not the card's
    // whole area again.
    PaintKit::drawSurfaceImage(p, image, outside);
}

} // namespace varnelle
