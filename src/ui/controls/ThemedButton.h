#pragma once

#include "ui/text/KeptTextLine.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>
#include <QPointer>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;
class ShadowCaster;

// The three text-button looks:
// - primary: the accent gradient with white text and (when prominent) a glow; fills the width;
// - secondary: a quiet surface fill with a border; fills the width;
// - ghost: accent text on a clear background tinted while pressed; as wide as its label.
// Disabled buttons draw at half opacity. Primary and secondary shrink to 97 % while pressed,
// on a spring (at once under Reduce Motion). Hovered buttons brighten; keyboard focus draws
// an accent ring.
enum class ButtonStyle { primary, secondary, ghost };

class ThemedButton : public QAbstractButton, public BaselineProvider {
    Q_OBJECT
public:
    explicit ThemedButton(const QString& text, ButtonStyle style = ButtonStyle::primary,
                          QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    ButtonStyle buttonStyle() const { return m_style; }
    // The words drawn: the text read as Qt reads a button's ("&&" is '&'). A text with an
    // outside name in it goes through actionText() so the name makes no keyboard shortcut.
    QString shownText() const;
    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);

    // The scale the face is drawn at now (0.97 while pressed, after the spring).
    double pressScale() const;
    double drawnOpacity() const { return isEnabled() ? 1.0 : 0.5; }
    // The glow under a prominent primary button; clear otherwise and under Reduce Transparency.
    QColor glowColor() const;

    // The keyboard focus ring shows (focus that came from the keyboard, not a click).
    bool showsFocusRing() const;
    bool isHovered() const { return underMouse(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The design's fixed width, or the width the words need where that is more (a large
    // desktop font): the words are never cut.
    void setDesignWidth(int width);
    // At most the design's width, or the words' where that is more; never narrower than the
    // words.
    void setDesignMaximumWidth(int width);
    int firstBaseline() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateGlow();
    void animatePress(double scale);
    QMarginsF padding() const;

    ButtonStyle m_style;
    bool m_prominent = true;
    AnimatedValue* m_scale;
    QPointer<ShadowCaster> m_glow;
    FocusRing* m_focusRing;
    KeptTextLine m_label;
};

} // namespace varnelle
