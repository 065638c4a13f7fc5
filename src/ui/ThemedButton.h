#pragma once

#include "ui/ThemedWidget.h"

#include <QAbstractButton>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;
class ShadowEffect;

// The three text-button looks:
// - primary: the accent gradient with white text and (when prominent) a glow; fills the width;
// - secondary: a quiet surface fill with a border; fills the width;
// - ghost: accent text on a clear background tinted while pressed; as wide as its label.
// Disabled buttons draw at half opacity. Primary and secondary shrink to 97 % while pressed,
// on a spring.
enum class ButtonStyle { primary, secondary, ghost };

class ThemedButton : public QAbstractButton, public BaselineProvider {
    Q_OBJECT
public:
    explicit ThemedButton(const QString& text, ButtonStyle style = ButtonStyle::primary,
                          QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    ButtonStyle buttonStyle() const { return m_style; }
    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);

    // The scale the face is drawn at now (0.97 while pressed, after the spring).
    double pressScale() const;
    double drawnOpacity() const { return isEnabled() ? 1.0 : 0.5; }
    // The glow under a prominent primary button; clear otherwise and under Reduce Transparency.
    QColor glowColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int firstBaseline() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateEffect();
    QMarginsF padding() const;

    ButtonStyle m_style;
    bool m_prominent = true;
    AnimatedValue* m_scale;
    ShadowEffect* m_effect = nullptr;
};

} // namespace varnelle
