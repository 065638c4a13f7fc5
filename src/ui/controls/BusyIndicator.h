/*
 * Declares a themed widget whose appearing and reduce-motion hooks both restart one looping value,
 * which its painting reads as an angle.
 */
#pragma once

#include "ui/text/ThemedText.h"

namespace varnelle {

class AnimatedValue;
class AnimationDriver;

// A small spinning arc, the interface's indeterminate progress indicator.
class BusyIndicator : public ThemedWidget {
    Q_OBJECT
public:
    BusyIndicator(ThemedText::ColorRole color, QWidget* parent = nullptr,
                  AnimationDriver* driver = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void appeared() override;
    void reduceMotionChanged(bool reduceMotion) override;

private:
    void start();

    ThemedText::ColorRole m_color;
    // The share of a full turn, from 0 to 1.
    AnimatedValue* m_turn;
};

} // namespace varnelle
