#pragma once

#include "ui/ThemedWidget.h"

#include <QPointF>
#include <QSizeF>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;

// The window's backdrop: a diagonal gradient of the palette's three background colours with
// two large, heavily blurred accent glows in opposite corners that drift slowly (9 s each
// way). Reduce Motion keeps the glows at rest; Reduce Transparency removes them.
class AuroraBackground : public ThemedWidget {
    Q_OBJECT
public:
    explicit AuroraBackground(QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    // Lays a backdrop behind everything else in `content`, filling it as it resizes.
    static AuroraBackground* putBehind(QWidget* content, AnimationDriver* driver = nullptr);

    struct Glows {
        double diameter = 0;
        QPointF centerOne;
        QPointF centerTwo;
    };
    // Where the glows sit in a backdrop of `size` at drift phase 0 (rest) … 1.
    static Glows glows(QSizeF size, double drift);
    double drift() const;
    bool isDrifting() const;

    // Draws the backdrop into any rectangle (used by paintEvent and by offscreen renders).
    static void paint(QPainter& painter, const QRectF& rect, const ThemeColors& colors,
                      bool reduceTransparency, double drift);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void appeared() override;
    void reduceMotionChanged(bool reduceMotion) override;

private:
    AnimatedValue* m_drift;
};

} // namespace varnelle
