#pragma once

#include "ui/text/KeptTextLayout.h"
#include "ui/theme/PaintKit.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace varnelle {

// One line of a widget's own words, fitted to its room and drawn at a baseline as
// PaintKit::drawTextLine draws it. A widget under the window's moving backdrop is repainted many
// times with the words it had; measuring them to fit and shaping them to draw is most of what
// such a repaint costs. So the fitted words and their shaped glyphs are kept until the text, the
// font or the room changes.
class KeptTextLine {
public:
    // PaintKit::fitText(text, font, width, minScale), worked out again only for new arguments.
    const PaintKit::FittedText& fitted(const QString& text, const QFont& font, double width,
                                       double minScale);
    // `text` cut with an ellipsis at the right to `width` in `font`, as
    // QFontMetricsF::elidedText(text, Qt::ElideRight, width) cuts it; kept likewise.
    const QString& elided(const QString& text, const QFont& font, double width);
    // The advance of the words fitted or cut last, as QFontMetricsF::horizontalAdvance gives it.
    double advance() const { return m_fit.advance; }

    void draw(QPainter& painter, QPointF baseline, const QString& text, const QFont& font,
              const QColor& color);

private:
    struct Fit {
        QString text;
        QFont font;
        double width = -1;
        double minScale = -1;
        bool elideOnly = false;
        PaintKit::FittedText result;
        double advance = 0;
    };
    bool keepsFit(const QString& text, const QFont& font, double width, double minScale,
                  bool elideOnly) const;

    Fit m_fit;
    bool m_hasFit = false;
    KeptTextLayout m_layout;
};

} // namespace varnelle
