/*
 * Draws a section's emblem with QPainter. Outline builders turn a rectangle into a path, the
 * highlight functions turn the phase clock into a lit share for one card or block, and a painter
 * for each drawing combines these with the tint. The entry point at the end fits a centred square,
 * picks the painter and restores the caller's painter state afterwards. Nothing is kept between
 * calls, so a frame depends only on its arguments, and sizes are fractions of the square's side,
 * which lets one drawing serve at different sizes.
 */
#include "ui/scan/SectionEmblems.h"

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/PaintKit.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varnelle {

using PaintKit::withOpacity;

namespace EmblemShapes {

namespace {
// Maps unit coordinates onto `r`, with v growing downwards: in a 100 by 50 rectangle at the
// origin, (0.5, 0.2) gives (50, 10).
QPointF at(const QRectF& r, double u, double v)
{
    return {r.left() + u * r.width(), r.top() + v * r.height()};
}
} // namespace

// A trapezoid whose top edge is the middle 40% of the width and whose bottom edge is the full
// width.
QPainterPath broomHead(const QRectF& r)
{
    QPainterPath p;
    p.moveTo(at(r, 0.3, 0));
    p.lineTo(at(r, 0.7, 0));
    p.lineTo(at(r, 1, 1));
    p.lineTo(at(r, 0, 1));
    p.closeSubpath();
    return p;
}

// A four-pointed star. The control points lie only 0.3 k from the centre on each axis, which bends
// the sides inwards; moving them outwards fattens the star. A rectangle that isn't square leaves
// room on its longer axis.
QPainterPath sparkle(const QRectF& r)
{
    const double cx = r.center().x(), cy = r.center().y();
    const double k = std::min(r.width(), r.height()) / 2;
    QPainterPath p;
    p.moveTo(cx, cy - k);
    p.quadTo(cx + 0.3 * k, cy - 0.3 * k, cx + k, cy);
    p.quadTo(cx + 0.3 * k, cy + 0.3 * k, cx, cy + k);
    p.quadTo(cx - 0.3 * k, cy + 0.3 * k, cx - k, cy);
    p.quadTo(cx - 0.3 * k, cy - 0.3 * k, cx, cy - k);
    p.closeSubpath();
    return p;
}

// The inset shrinks the rectangle and the outline is rebuilt in it, so a larger inset gives a
// smaller shield of the same proportions, not a curve offset by an equal distance everywhere.
QPainterPath shield(const QRectF& rect, double inset)
{
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    QPainterPath p;
    p.moveTo(at(r, 0.5, 0));
    p.lineTo(at(r, 1, 0.18));
    p.lineTo(at(r, 1, 0.5));
    p.quadTo(at(r, 0.98, 0.86), at(r, 0.5, 1));
    p.quadTo(at(r, 0.02, 0.86), at(r, 0, 0.5));
    p.lineTo(at(r, 0, 0.18));
    p.closeSubpath();
    return p;
}

QPainterPath arc(const QRectF& r, double startDegrees, double endDegrees)
{
    const double radius = std::min(r.width(), r.height()) / 2;
    const QRectF circle(r.center().x() - radius, r.center().y() - radius, 2 * radius, 2 * radius);
    QPainterPath p;
    // Qt's angles run counter-clockwise; these run clockwise on screen.
    p.arcMoveTo(circle, -startDegrees);
    // arcTo takes a sweep, not an end angle: 150 to 390 becomes a start of -150 and a sweep of
    // -240. The arcMoveTo before it keeps a line from being drawn from the origin to the arc's
    // start.
    p.arcTo(circle, -startDegrees, -(endDegrees - startDegrees));
    return p;
}

QPainterPath document(const QRectF& rect, double inset)
{
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    QPainterPath p;
    // The page runs clockwise and the fold counter-clockwise, so under the winding rule they add
    // up to zero inside the fold. Reversing either one would fill the fold with the page.
    p.setFillRule(Qt::WindingFill);
    p.moveTo(at(r, 0, 0));
    p.lineTo(at(r, 0.66, 0));
    p.lineTo(at(r, 1, 0.24));
    p.lineTo(at(r, 1, 1));
    p.lineTo(at(r, 0, 1));
    p.closeSubpath();
    p.moveTo(at(r, 0.66, 0));
    p.lineTo(at(r, 0.66, 0.24));
    p.lineTo(at(r, 1, 0.24));
    p.closeSubpath();
    return p;
}

// The base is a pill, its corner radius being half its height, with two ellipses rising from it.
// Uniting them matters: under the default odd-even rule, overlapping shapes in a single path would
// leave holes where they cross.
QPainterPath cloud(const QRectF& r)
{
    const double w = r.width(), h = r.height();
    QPainterPath base;
    base.addRoundedRect(QRectF(r.left() + 0.02 * w, r.top() + 0.52 * h, 0.96 * w, 0.48 * h),
                        0.24 * h, 0.24 * h);
    QPainterPath left;
    left.addEllipse(QRectF(r.left() + 0.08 * w, r.top() + 0.26 * h, 0.44 * w, 0.62 * h));
    QPainterPath right;
    right.addEllipse(QRectF(r.left() + 0.40 * w, r.top(), 0.54 * w, 0.86 * h));
    return base.united(left).united(right);
}

} // namespace EmblemShapes

// The highlight moves through nine positions as the phase runs from 0 to 1 and is shared by the
// two cards nearest to it. At phase 0.5 it stands at 4.5, so cards 4 and 5 get 0.5 each and the
// others 0.
double appGridHighlight(int index, double phase, bool isLive)
{
    if (!isLive)
        return 0.18;
    const double d = std::abs(phase * 9 - index);
    // The distance is taken the shorter way round the ring, so the light passes from card 8 to
    // card 0 without a jump: at position 8.5, card 0 is 0.5 away, not 8.5.
    return std::max(0.0, 1 - std::min(d, 9 - d));
}

// The same travelling light on a ring of four. At phase 0.875 it stands at 3.5, so blocks 3 and 0
// get 0.5 each.
double storageMapHighlight(int index, double phase, bool isLive)
{
    if (!isLive)
        return 0.12;
    const double t = std::abs(phase * 4 - index);
    return std::max(0.0, 1 - std::min(t, 4 - t));
}

namespace {

QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// A stroke kept inside `shape`: the same outline built inset by half the line width.
template <typename Build>
void innerBorder(QPainter& p, Build build, double width, const QBrush& brush)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(build(width / 2));
    p.restore();
}

QRectF centred(QPointF c, double w, double h)
{
    return {c.x() - w / 2, c.y() - h / 2, w, h};
}

void symbol(QPainter& p, QPointF centre, double size, std::string_view name, const QColor& tint)
{
    SymbolCatalog::paint(p, centred(centre, size, size), name, tint);
}

void paintCleanup(QPainter& p, const QRectF& sq, const EmblemInputs& in)
{
    const double s = sq.width();
    const QPointF c = sq.center();
    struct Spark {
        double x, y, k;
    };
    // Offsets from the square's centre and the box size, as shares of the side. With a side of
    // 100, the first spark is 26 wide and centred 30 left of and 30 above the middle.
    constexpr Spark sparks[] = {{-0.30, -0.30, 0.26}, {0.26, -0.38, 0.17}, {0.34, 0.04, 0.13}};
    for (int i = 0; i < 3; ++i) {
        double opacity = 0.8;
        if (in.isLive) {
            double f = i / 3.0 + in.phase;
            f -= std::floor(f);
            // Each spark runs a third of a cycle apart from the next, with an opacity between 0.28
            // and 1. At phase 0 the first is at 1 and the second at 0.28 + 0.72 * 0.25 = 0.46.
            opacity = 0.28 + 0.72 * (0.5 + 0.5 * std::cos(2 * M_PI * f));
        }
        const Spark& sp = sparks[i];
        p.fillPath(
            EmblemShapes::sparkle(centred(c + QPointF(sp.x * s, sp.y * s), sp.k * s, sp.k * s)),
            withOpacity(in.tint, opacity));
    }

    p.save();
    const QPointF topCentre(c.x(), sq.top());
    // The last transform applies first: the broom's top centre moves to the origin, turns there,
    // moves back and is then shifted. The angle runs from -20 to -8 degrees as swing goes from -1
    // to 1, so the broom sways about its top end.
    p.translate(0.06 * s, 0.04 * s);
    p.translate(topCentre);
    p.rotate(-14 + in.swing * 6);
    p.translate(-topCentre);
    const double gap = 0.015 * s;
    // Centres the handle, head and bristles as one column. With a side of 100 they take 72 plus
    // two gaps of 1.5, so the handle starts at 12.5, the head at 54 and the bristles at 75.5,
    // ending at 87.5.
    double y = sq.top() + (s - (0.4 + 0.2 + 0.12) * s - 2 * gap) / 2;
    const QRectF handle = centred(QPointF(c.x(), y + 0.2 * s), 0.075 * s, 0.4 * s);
    p.fillPath(PaintKit::continuousRoundedRect(handle, handle.width() / 2),
               vertical(handle, withOpacity(in.tint, 0.55), withOpacity(in.tint, 0.85)));
    y += 0.4 * s + gap;
    const QRectF head(c.x() - 0.21 * s, y, 0.42 * s, 0.2 * s);
    p.fillPath(EmblemShapes::broomHead(head), vertical(head, in.tint, withOpacity(in.tint, 0.6)));
    y += 0.2 * s + gap;
    const double bw = 0.035 * s, bgap = 0.045 * s;
    double x = c.x() - (4 * bw + 3 * bgap) / 2;
    for (int i = 0; i < 4; ++i, x += bw + bgap)
        p.fillPath(PaintKit::continuousRoundedRect(QRectF(x, y, bw, 0.12 * s), bw / 2),
                   withOpacity(in.tint, 0.75));
    p.restore();
}

void paintProtection(QPainter& p, const QRectF& sq, const EmblemInputs& in)
{
    const double s = sq.width();
    const QRectF r = centred(sq.center(), 0.86 * s, 0.94 * s);
    p.save();
    // The clip keeps the beam, a plain rectangle, inside the shield. It lasts until the outer
    // restore, so the border is clipped too.
    p.setClipPath(EmblemShapes::shield(r));
    p.fillPath(EmblemShapes::shield(r),
               vertical(r, withOpacity(in.tint, 0.95), withOpacity(in.tint, 0.5)));
    if (in.isLive) {
        const QRectF beam =
            centred(sq.center() + QPointF(0, s * in.swing * 0.46), r.width(), 0.26 * s);
        QLinearGradient g(beam.topLeft(), beam.bottomLeft());
        g.setColorAt(0, QColor(255, 255, 255, 0));
        g.setColorAt(0.5, QColor(255, 255, 255, 140));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        // This inner save confines the additive mode and the opacity to the beam; without it the
        // border below would be drawn with them as well.
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        // Full strength as the beam crosses the middle, falling to 0.35 at either end of its
        // travel.
        p.setOpacity((1 - std::abs(in.swing)) * 0.65 + 0.35);
        p.fillRect(beam, g);
        p.restore();
    }
    innerBorder(
        p, [&](double inset) { return EmblemShapes::shield(r, inset); }, std::max(0.03 * s, 0.5),
        QColor(255, 255, 255, 77));
    p.restore();
}

void paintPerformance(QPainter& p, const QRectF& sq, const EmblemInputs& in)
{
    const double s = sq.width();
    const QPointF c = sq.center();
    const QRectF r = centred(c, 0.92 * s, 0.92 * s);
    // Without a palette from the caller, the track and needle use the dark theme's colours.
    const ThemeColors& colors = in.colors ? *in.colors : ThemeColors::dark();
    const double lw = 0.1 * s;
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(colors.border, 0.8), lw, Qt::SolidLine, Qt::RoundCap));
    // The track starts at the lower left, passes over the top and ends at the lower right, leaving
    // a 120 degree gap at the bottom.
    p.drawPath(EmblemShapes::arc(r, 150, 390));
    if (in.isLive) {
        // Swing becomes a reading from 0 to 1 that drives both the filled arc and the needle,
        // which must keep the same 240 degree span to agree. At 0.25 the arc ends at 210 degrees,
        // 60 short of the top, and the needle turns by -60.
        const double h = (in.swing + 1) / 2;
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, withOpacity(in.tint, 0.6));
        g.setColorAt(1, in.tint);
        p.setPen(QPen(QBrush(g), lw, Qt::SolidLine, Qt::RoundCap));
        if (h > 0)
            p.drawPath(EmblemShapes::arc(r, 150, 150 + 240 * h));
        p.save();
        p.translate(c);
        p.rotate((h - 0.5) * 240);
        const QRectF needle(-0.0225 * s, -0.34 * s, 0.045 * s, 0.34 * s);
        p.fillPath(PaintKit::continuousRoundedRect(needle, needle.width() / 2), colors.fg);
        p.restore();
    }
    p.restore();
    symbol(p, c + QPointF(0, 0.02 * s), 0.3 * s, "bolt.fill", in.tint);
}

void paintAppGrid(QPainter& p, const QRectF& sq, const EmblemInputs& in)
{
    const double s = sq.width();
    // Three cells and two gaps fill the side exactly: with a side of 100 the gap is 9 and a cell
    // about 27.3.
    const double g = 0.09 * s, cell = (s - 2 * g) / 3;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Numbering by rows sends the highlight along each row in turn, from left to right.
            const double f = appGridHighlight(3 * row + col, in.phase, in.isLive);
            const QRectF card(sq.left() + col * (cell + g), sq.top() + row * (cell + g), cell,
                              cell);
            p.fillPath(PaintKit::continuousRoundedRect(card, 0.3 * cell),
                       withOpacity(in.tint, 0.34 + 0.5 * f));
            QPainterPath dot;
            dot.addEllipse(centred(card.center(), 0.3 * cell, 0.3 * cell));
            p.fillPath(dot, QColor::fromRgbF(1, 1, 1, static_cast<float>(0.18 + 0.42 * f)));
            PaintKit::strokeInside(p, card, 0.3 * cell, std::max(0.05 * cell, 0.5),
                                   QColor(255, 255, 255, 46));
        }
    }
}

void paintPaperStack(QPainter& p, const QRectF& sq, const EmblemInputs& in)
{
    const double s = sq.width();
    // Goes from back to front so that sheet 0 lands on top. The sheets behind it sit further right
    // and lower and are fainter: sheet 2 starts its gradient at 0.51 opacity, against 0.95 for
    // sheet 0.
    for (int i = 2; i >= 0; --i) {
        QPointF offset(0.08 * s * i, 0.09 * s * i - 0.06 * s);
        // Only the front sheet moves, and only upwards from its resting place: by nothing at swing
        // -1 and by 0.05 of the side at swing 1.
        if (i == 0 && in.isLive)
            offset.ry() -= 0.05 * s * (in.swing + 1) / 2;
        const QRectF r = centred(sq.center() + offset, 0.62 * s, 0.76 * s);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, withOpacity(in.tint, 0.95 - 0.22 * i));
        g.setColorAt(1, withOpacity(in.tint, 0.55 - 0.14 * i));
        p.fillPath(EmblemShapes::document(r), g);
        innerBorder(
            p, [&](double inset) { return EmblemShapes::document(r, inset); },
            std::max(0.022 * s, 0.5),
            QColor::fromRgbF(1, 1, 1, static_cast<float>(0.26 - 0.07 * i)));
    }
}

void paintCloud(QPainter& p, const QRectF& sq, const EmblemInputs& in)
{
    const double s = sq.width();
    const QPointF c = sq.center();
    const QRectF r = centred(c - QPointF(0, 0.14 * s), 0.92 * s, 0.6 * s);
    p.fillPath(EmblemShapes::cloud(r), vertical(r, in.tint, withOpacity(in.tint, 0.58)));
    double drop = 0.28 * s, opacity = 0.85;
    if (in.isLive) {
        // Over one phase the arrow sinks from 0.28 to 0.34 of the side below the centre while
        // fading from 1 to 0.3, then starts again at the top.
        drop += 0.06 * s * in.phase;
        opacity = 1 - 0.7 * in.phase;
    }
    p.save();
    // Multiplied rather than set, so an opacity the caller put on the painter still counts.
    p.setOpacity(p.opacity() * opacity);
    symbol(p, c + QPointF(0, drop), 0.26 * s, "arrow.down", in.tint);
    p.restore();
}

void paintStorageMap(QPainter& p, const QRectF& sq, const EmblemInputs& in)
{
    const double s = sq.width();
    struct Block {
        double x, y, w, h;
    };
    // Shares of the side, with gaps of 0.04 between neighbours; a changed block needs its
    // neighbours changed to match. The order is clockwise from the top left, which is also the way
    // the highlight travels.
    constexpr Block blocks[] = {
        {0, 0, 0.58, 0.60}, {0.62, 0, 0.38, 0.34}, {0.62, 0.38, 0.38, 0.62}, {0, 0.64, 0.58, 0.36}};
    for (int i = 0; i < 4; ++i) {
        const Block& b = blocks[i];
        const QRectF r(sq.left() + b.x * s, sq.top() + b.y * s, b.w * s, b.h * s);
        const double o = storageMapHighlight(i, in.phase, in.isLive);
        p.fillPath(PaintKit::continuousRoundedRect(r, 0.07 * s),
                   withOpacity(in.tint, 0.32 + 0.5 * o));
        PaintKit::strokeInside(p, r, 0.07 * s, std::max(0.018 * s, 0.5), QColor(255, 255, 255, 51));
    }
}

void paintGlyph(QPainter& p, const QRectF& sq, std::string_view name, const EmblemInputs& in)
{
    const double s = sq.width();
    if (in.isLive) {
        p.save();
        p.translate(sq.center());
        // Swing goes back and forth, so the ring's arc turns half a circle each way instead of
        // spinning round.
        p.rotate(in.swing * 180);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(in.tint, 0.08 * s, Qt::SolidLine, Qt::RoundCap));
        // The first 0.28 of the outline, from three o'clock clockwise.
        p.drawArc(QRectF(-s / 2, -s / 2, s, s), 0, -static_cast<int>(std::round(0.28 * 360 * 16)));
        p.restore();
    }
    symbol(p, sq.center(), 0.52 * s, name, in.tint);
}

} // namespace

void paintSectionEmblem(QPainter& p, const QRectF& area, Section section, const EmblemInputs& in)
{
    const double s = std::min(area.width(), area.height());
    // Written as a negation so that a NaN side is turned away along with zero and negative ones.
    if (!(s > 0))
        return;
    const QRectF sq(area.center().x() - s / 2, area.center().y() - s / 2, s, s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (section) {
    case Section::cleanup:
        paintCleanup(p, sq, in);
        break;
    case Section::protection:
        paintProtection(p, sq, in);
        break;
    case Section::performance:
        paintPerformance(p, sq, in);
        break;
    case Section::applications:
        paintAppGrid(p, sq, in);
        break;
    case Section::clutter:
        paintPaperStack(p, sq, in);
        break;
    case Section::duskmap:
        paintStorageMap(p, sq, in);
        break;
    case Section::cloudCleanup:
        paintCloud(p, sq, in);
        break;
    // Sections without a drawing of their own show their symbol. A newly added section also lands
    // here until it gets a case.
    default:
        paintGlyph(p, sq, symbolName(section), in);
        break;
    }
    p.restore();
}

} // namespace varnelle
