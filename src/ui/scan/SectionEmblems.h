#pragma once

#include "core/base/Section.h"
#include "ui/theme/ThemeColors.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace varnelle {

// What every section drawing reads: its colour, and the two clocks of the emblem that drive
// its motion while the section is being scanned (swing −1…1 eased back and forth, phase 0…1
// rising and restarting).
struct EmblemInputs {
    QColor tint;
    double swing = 0;
    double phase = 0;
    bool isLive = false;
    const ThemeColors* colors = nullptr; // the gauge's track and needle
};

// The custom outlines the drawings use, each filling the rectangle it is given.
namespace EmblemShapes {
QPainterPath broomHead(const QRectF& r);
QPainterPath sparkle(const QRectF& r);
QPainterPath shield(const QRectF& r, double inset = 0);
// An arc about the centre, radius half the smaller side, from `start` to `end` degrees
// measured clockwise on screen from the positive x axis.
QPainterPath arc(const QRectF& r, double startDegrees, double endDegrees);
// The page with its folded corner; the fold runs the other way round, so a fill leaves it
// empty while an outline draws it.
QPainterPath document(const QRectF& r, double inset = 0);
QPainterPath cloud(const QRectF& r);
} // namespace EmblemShapes

// The still values of the drawings' highlights, exposed for tests: the lit share of grid
// card `index` (0…8) and of map block `index` (0…3).
double appGridHighlight(int index, double phase, bool isLive);
double storageMapHighlight(int index, double phase, bool isLive);

// Draws the section's own drawing in the largest square centred in `area`.
void paintSectionEmblem(QPainter& painter, const QRectF& area, Section section,
                        const EmblemInputs& inputs);

} // namespace varnelle
