#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemedWidget.h"

#include <QRectF>
#include <QString>

namespace varnelle {

// A thin bar showing a fraction of a whole: a capsule track the full width and, over it from
// the leading edge, a capsule fill in the accent. With a caption, the caption sits above the
// bar in the muted caption font and the bar is spoken as the caption and the fraction as a
// whole percent. A fraction that is not a finite number reads as 0; one outside 0 … 1 is
// clamped into it. Assistive technology reads it as a progress bar named by its caption (or
// its accessible name, or "Progress") with the whole percent as its value, and hears each new
// percent unless the bar's progress is told in words elsewhere.
class AccentProgressBar : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    // How the fill is coloured.
    enum class Fill {
        // The accent alone.
        solid,
        // From the accent to the second accent across the filled part: the fill always ends
        // in the second accent.
        gradient,
        // From the accent to the second accent across the whole track: the fill shows as much
        // of the gradient as it covers.
        trackGradient,
    };

    struct Look {
        int height = 6;
        // The fill is never narrower than this (nor wider than the track), so even an empty
        // reading shows where the bar starts.
        double minimumFill = 0;
        QString caption;
        Fill fill = Fill::gradient;
        QColor ThemeColors::*track = &ThemeColors::surface;
        double trackOpacity = 1;
    };

    // Whether a reader is told of each new whole percent. A bar whose progress the window's
    // live region already tells in words, at a pace a person can follow (a scan's), tells
    // nothing: a reader would hear the same progress from two places, the bar's unpaced.
    enum class ValueNews { eachPercent, toldInWords };

    static constexpr int captionGap = 2;

    explicit AccentProgressBar(Look look, double fraction = 0, QWidget* parent = nullptr);

    void setFraction(double fraction);
    void setValueNews(ValueNews news) { m_valueNews = news; }
    double fraction() const { return m_fraction; }
    const Look& look() const { return m_look; }

    // The fraction as drawn: 0 when not finite, otherwise clamped into 0 … 1.
    static double clamped(double fraction);
    // The caption, a space, the clamped fraction as a whole percent (truncated) and " percent".
    static QString spoken(const QString& caption, double fraction);
    // The clamped fraction as a whole percent, truncated.
    static int wholePercent(double fraction);

    // The track and the fill in widget coordinates; the fill is empty when nothing is drawn.
    QRectF trackRect() const;
    QRectF fillRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    AccessibleInfo accessibleInfo() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int captionHeight() const;

    Look m_look;
    double m_fraction = 0;
    ValueNews m_valueNews = ValueNews::eachPercent;
};

} // namespace varnelle
