#pragma once

#include "ui/theme/PaintKit.h"

#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>

#include <functional>
#include <vector>

namespace varnelle {

// Soft shadows cast by a widget's rounded-rectangle surface outside its own rectangle (a
// widget cannot paint past its edges; an effect can). The surface covers its own shadow, so
// the shadows are drawn only outside it and a half-transparent surface does not show them
// through. The blurred masks come from the shared cache, so a repaint costs a few image draws.
// It takes the widget's only graphics-effect slot, which a fade replaces (and Qt then deletes
// the shadow): the components use ShadowCaster instead, which leaves the slot free.
class ShadowEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using Shadow = PaintKit::Shadow;

    explicit ShadowEffect(QObject* parent = nullptr);

    // The surface is the source rectangle inset by `inset`, with this corner radius.
    void setSurface(double cornerRadius, double inset = 0);
    void setShadows(std::vector<Shadow> shadows);
    // Scales the surface about its centre (a pressed button), and fades everything.
    void setSurfaceScale(double scale);
    void setOpacity(double opacity);

    // Asked for the shadow colours and the surface scale at each draw, so they follow the
    // palette, the preferences and a press without waiting for the source to repaint.
    // The shadows' radii and offsets stay those of setShadows().
    struct Live {
        std::vector<QColor> colors;
        double scale = 1;
    };
    void setLiveState(std::function<Live()> provider) { m_live = std::move(provider); }

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    double m_radius = 0;
    double m_inset = 0;
    double m_scale = 1;
    double m_opacity = 1;
    std::vector<Shadow> m_shadows;
    std::function<Live()> m_live;
};

} // namespace varnelle
