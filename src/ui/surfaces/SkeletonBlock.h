#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/ThemedWidget.h"

#include <optional>

namespace varnelle {

class AnimationDriver;
class Shimmer;

// One placeholder block: a `surface` rounded rectangle of a fixed height, as wide as offered,
// carrying the sweeping band. Hidden from accessibility.
class SkeletonBlock : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    SkeletonBlock(double height, double cornerRadius, QWidget* parent = nullptr,
                  AnimationDriver* driver = nullptr);

    const Shimmer& shimmer() const { return *m_shimmer; }
    QSize sizeHint() const override;
    AccessibleInfo accessibleInfo() const override
    {
        return {QAccessible::Client, {}, {}, true, {}, {}, {}, {}};
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void appeared() override;
    void reduceMotionChanged(bool reduceMotion) override;

private:
    double m_height;
    double m_cornerRadius;
    Shimmer* m_shimmer;
};

// A caption over rows of placeholders (an icon square, two lines, a trailing value), in the
// outline of a list that is still loading. Speaks as one element: its caption, or "Loading".
class SkeletonList : public ThemedWidget {
    Q_OBJECT
public:
    SkeletonList(int rows, std::optional<QString> caption, QWidget* parent = nullptr,
                 AnimationDriver* driver = nullptr);

    int rows() const { return m_rows; }
    const Shimmer& shimmer() const { return *m_shimmer; }
    QString spokenLabel() const;

    // The placeholder shapes of row `i`: icon, upper line, lower line, trailing value.
    struct RowRects {
        QRectF icon, upper, lower, trailing;
    };
    RowRects rowRects(int i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void appeared() override;
    void reduceMotionChanged(bool reduceMotion) override;

private:
    double rowsTop() const;

    int m_rows;
    std::optional<QString> m_caption;
    Shimmer* m_shimmer;
};

} // namespace varnelle
