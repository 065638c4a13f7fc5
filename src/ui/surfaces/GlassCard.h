#pragma once

#include "ui/theme/ThemedWidget.h"

class QVBoxLayout;

namespace varnelle {

class ShadowCaster;

// A container on a glass card: pads its content, stretches to the width it is offered and
// keeps its content at the top, as tall as it needs at that width. Content goes into
// contentLayout(); addContent() keeps a widget that does not wrap at the leading edge.
class GlassCard : public ThemedWidget {
    Q_OBJECT
public:
    explicit GlassCard(double cornerRadius = 12, double padding = 16, QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_layout; }
    void addContent(QWidget* widget);
    double cornerRadius() const { return m_cornerRadius; }
    double padding() const { return m_padding; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_cornerRadius;
    double m_padding;
    QVBoxLayout* m_layout;
};

// Gives a widget the card's two soft shadows (black 0.10 r1.5 y1 and 0.05 r5 y3), cast on
// what lies under it; its graphics-effect slot stays free for a fade.
ShadowCaster* installCardShadows(QWidget* widget, double cornerRadius);

} // namespace varnelle
