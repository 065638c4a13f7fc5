#pragma once

#include "ui/scan/SectionCheckStatus.h"
#include "ui/theme/ThemedWidget.h"

namespace varnelle {

class AnimatedValue;
class AnimationDriver;

// The animated tile of one section's check: the section's emblem on a rounded glassy plate, a
// pulsing halo while the section is scanned, and a status badge that springs in once it has a
// result. It has no actions and is hidden from screen readers: the screen that shows it speaks
// for it (SectionScanCopy::spokenState).
class SectionEmblemTile : public ThemedWidget {
    Q_OBJECT
public:
    SectionEmblemTile(Section section, SectionCheckStatus state, QColor tint, double size,
                      QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    Section section() const { return m_section; }
    const SectionCheckStatus& state() const { return m_state; }
    void setState(const SectionCheckStatus& state);
    void setTint(const QColor& tint);
    double tileSize() const { return m_size; }

    // The s × s tile inside the widget (which has room around it for the plate's shadow).
    QRectF tileRect() const;
    // Whether the state's motion runs now: active, with Reduce Motion off.
    bool isLive() const;
    // What is drawn now, for tests.
    double swing() const;
    double phase() const;
    double haloOpacity() const;
    double plateScale() const;
    double badgeScale() const;
    double badgeOpacity() const;
    QColor emblemColor() const;
    QColor badgeColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void appeared() override;
    void reduceMotionChanged(bool reduceMotion) override;

private:
    void syncMotion();
    void settleBadge();
    double margin() const;

    Section m_section;
    SectionCheckStatus m_state;
    QColor m_tint;
    double m_size;
    AnimatedValue* m_swing;
    AnimatedValue* m_phase;
    AnimatedValue* m_lit;
    AnimatedValue* m_settled;
};

} // namespace varnelle
