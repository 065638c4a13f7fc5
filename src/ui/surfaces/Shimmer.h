#pragma once

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>

class QPainter;
class QWidget;

namespace varnelle {

class AnimatedValue;
class AnimationDriver;

// The soft band of light that sweeps across loading placeholders. The owner calls start()
// when it comes on screen and paint() for each shape; the band moves from just beyond the
// leading edge to past the trailing edge every 1.2 s. Under Reduce Motion it stands still
// over the leading 60 % of each shape, and it does not start sweeping again until the owner
// next comes on screen.
class Shimmer : public QObject {
    Q_OBJECT
public:
    explicit Shimmer(QWidget* owner, AnimationDriver* driver = nullptr);

    void start();            // when the owner comes on screen
    void reduceMotionOn();   // stops the sweep at once
    double phase() const;    // −1 … 1
    bool isSweeping() const;

    // The band's rectangle for a shape's bounds at the current phase.
    QRectF bandRect(const QRectF& bounds) const;
    // Brightens `shape` with the band, clipped to the shape.
    void paint(QPainter& painter, const QPainterPath& shape) const;

private:
    QPointer<QWidget> m_owner;
    AnimatedValue* m_phase;
};

} // namespace varnelle
