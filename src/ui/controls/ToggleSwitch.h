#pragma once

#include <QAbstractButton>

class QPainter;

namespace varnelle {

class AnimatedValue;
class FocusRing;
struct ThemeColors;
class AnimationDriver;

// An on/off switch drawn in the palette: an accent track when on, a quiet one when off, with
// a white knob that slides across (at once under Reduce Motion).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    static constexpr QSize switchSize{36, 20};
    double knobPosition() const; // 0 off … 1 on, animated

    // The switch drawn in `track` with its knob at `knob` (0 … 1), for list painters.
    static void paintSwitch(QPainter& painter, const QRectF& track, double knob,
                            const ThemeColors& colors);

    bool showsFocusRing() const;
    QSize sizeHint() const override { return switchSize; }
    QSize minimumSizeHint() const override { return switchSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnimatedValue* m_knob;
    FocusRing* m_focusRing;
};

} // namespace varnelle
