#pragma once

#include "ui/text/ThemedText.h"
#include "ui/theme/ThemeColors.h"

#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace varnelle {

// The small upper-case label above a heading: the eyebrow font with 0.8 of letter tracking,
// upper case, in the palette's faint colour strengthened to read on the tinted backdrop (the
// caller passes the palette).
namespace Eyebrow {
QFont font();
QString text(const QString& label);
QColor color(const ThemeColors& colors);
// Draws the label on one line with its baseline's left end at `baseline`, elided to `width`.
void draw(QPainter& painter, QPointF baseline, const QString& label, const ThemeColors& colors,
          double width);
// The label as a widget of its own: one line, elided when narrow.
ThemedText* widget(const QString& label, QWidget* parent = nullptr);
} // namespace Eyebrow

} // namespace varnelle
