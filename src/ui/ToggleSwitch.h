#pragma once

#include <QAbstractButton>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;

// An on/off switch drawn in the palette: an accent track when on, a quiet one when off, with
// a white knob that slides across (at once under Reduce Motion).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    static constexpr QSize switchSize{36, 20};
    double knobPosition() const; // 0 off … 1 on, animated

    QSize sizeHint() const override { return switchSize; }
    QSize minimumSizeHint() const override { return switchSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnimatedValue* m_knob;
};

} // namespace varnelle
