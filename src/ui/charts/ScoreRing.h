#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/ThemedWidget.h"

#include "core/health/HealthStatus.h"

#include <optional>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;

// A health score from 0 to 100 as a circular gauge: a faint track, an arc in the status
// colour that starts at twelve o'clock and grows clockwise, and the number with a caption
// (or the status label) in the middle. The first score is drawn at once; later changes ease
// out over 0.8 s, or jump under Reduce Motion.
class ScoreRing : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    ScoreRing(int score, HealthStatus status, double diameter, std::optional<QString> caption,
              QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    // Below 0 is 0, above 100 is 100; a value that is not a number is 0.
    static int clampScore(double score);
    static constexpr double lineWidth = 14;

    int score() const { return m_score; }
    HealthStatus status() const { return m_status; }
    double diameter() const { return m_diameter; }
    const std::optional<QString>& caption() const { return m_caption; }
    void setScore(int score, HealthStatus status);

    // The fraction of the ring the arc covers now (animated).
    double drawnFraction() const;
    // The ring's circle (the stroke's centre line) in widget coordinates.
    QRectF ringRect() const;
    // "Health score 72 out of 100, Needs attention".
    QString spokenLabel() const;
    // One element labelled with spokenLabel(), carrying the score 0 … 100 as its value.
    AccessibleInfo accessibleInfo() const override;
    QString captionText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_score;
    HealthStatus m_status;
    double m_diameter;
    std::optional<QString> m_caption;
    AnimatedValue* m_fraction;
};

} // namespace varnelle
