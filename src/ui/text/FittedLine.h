#pragma once

#include "ui/text/ThemedText.h"
#include "ui/theme/PaintKit.h"

namespace varnelle {

// One line of text that shrinks its font, down to `minScale` of its size, before it is cut
// short with "…". A figure may keep shrinking past that instead, so that it is never cut into
// a different number. Speaks and sizes itself as a single-line ThemedText at its full size.
class FittedLine : public ThemedText {
    Q_OBJECT
public:
    enum class Cut {
        // Below `minScale` the words are cut short with "…".
        belowMinimum,
        // Below `minScale` the font goes on shrinking: the words are always whole.
        never,
    };

    FittedLine(const QString& text, const QFont& font, ColorRole color, double minScale,
               Cut cut = Cut::belowMinimum, QWidget* parent = nullptr,
               Qt::Alignment alignment = Qt::AlignLeft);

    // The words and the font they are drawn in at the widget's present width.
    PaintKit::FittedText fitted() const;
    double minimumScale() const { return m_minScale; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorRole m_color;
    double m_minScale;
    Cut m_cut;
    Qt::Alignment m_alignment;
};

} // namespace varnelle
