#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/surfaces/ShadowEffect.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace varnelle {

// Paints the soft shadows of a widget's rounded surface onto whatever lies beneath it. A
// widget cannot draw past its own edges, so the caster is a sibling stacked just under its
// target and a shadow's reach larger; it follows the target's geometry, visibility, stacking
// and parent. The target keeps its graphics-effect slot free, so a screen can fade it (the
// shadows fade along with a QGraphicsOpacityEffect). Shadows are drawn only outside the
// surface, so a half-transparent surface does not show them through.
class ShadowCaster : public QWidget, public AccessibleSource {
    Q_OBJECT
public:
    using Shadow = ShadowEffect::Shadow;

    // What may change between two paints of the target without it telling the caster: the
    // shadow colours (palette, preferences), the surface scale (a press) and an opacity.
    struct Live {
        std::vector<QColor> colors;
        double scale = 1;
        double opacity = 1;
        bool operator==(const Live&) const = default;
    };

    // Gives `target` a caster (or returns the one it has) with a surface of `cornerRadius`.
    static ShadowCaster* install(QWidget* target, double cornerRadius, std::vector<Shadow> shadows);
    ~ShadowCaster() override;
    static ShadowCaster* of(const QWidget* target);

    QWidget* target() const { return m_target; }
    const std::vector<Shadow>& shadows() const { return m_shadows; }
    void setShadows(std::vector<Shadow> shadows);
    void setSurface(double cornerRadius);
    // Asked at each paint of the target; the caster repaints when the answer changes.
    void setLiveState(std::function<Live()> provider);

    // How far the shadows reach past the target's edges.
    QMargins reach() const;

    // Nothing for a listener: the component it shadows speaks for itself.
    AccessibleInfo accessibleInfo() const override
    {
        return {QAccessible::Client, {}, {}, true, {}, {}, {}, {}};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ShadowCaster(QWidget* target, double cornerRadius, std::vector<Shadow> shadows);
    void follow();
    Live liveState() const;
    // The part of the surface no shadow shows in: well inside its rounded corners.
    QRegion surfaceInterior(const QRectF& surface) const;
    double targetOpacity() const;

    // Everything an image of the shadows shows.
    struct ShadowLook {
        QSize size;
        qreal devicePixelRatio = 1;
        QRectF surface;
        double radius = 0;
        std::vector<Shadow> shadows;
        bool operator==(const ShadowLook&) const = default;
    };

    QPointer<QWidget> m_target;
    double m_radius;
    std::vector<Shadow> m_shadows;
    std::function<Live()> m_live;
    Live m_drawn;
    double m_drawnOpacity = 1;
};

} // namespace varnelle
