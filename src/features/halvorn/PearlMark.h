#pragma once

#include "ui/theme/ThemedWidget.h"

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidgetItem>

#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;
class KeptBackdrop;

// The brand mark of the overview's pre-scan stage: a soft glow that breathes behind a ball
// that slowly turns (one turn in 48 s) with the enso over it. Still, at full glow, when not
// animated. The mark sits centred in the widget; the glow fills the widget and fades out
// before its edges, so a widget larger than the mark's square (see PearlMarkItem) lets the
// glow reach beyond the square. It never takes clicks. Decoration: hidden from accessibility.
// The glow's colour is read from the palette, so a theme change reaches it. A frame is
// painted only when the glow or the ball has moved by a step the eye can tell apart, so the
// slow breathing costs a few frames a second. Both motions are there for looks: they rest while
// the window is not the active one, hidden or minimised, and carry on from where they stopped.
class PearlMark : public ThemedWidget {
    Q_OBJECT
public:
    using Tint = std::function<QColor(const ThemeColors&)>;
    static constexpr double spinSeconds = 48;
    static constexpr double dimGlow = 0.55;

    PearlMark(double size, double glowDiameter, Tint tint, double glowOpacity,
              double breatheSeconds, bool isAnimated, QWidget* parent = nullptr,
              AnimationDriver* driver = nullptr);
    // A glow of one colour whatever the palette.
    PearlMark(double size, double glowDiameter, QColor tint, double glowOpacity,
              double breatheSeconds, bool isAnimated, QWidget* parent = nullptr,
              AnimationDriver* driver = nullptr);

    void setAnimated(bool animated);
    void setMarkSize(double size, double glowDiameter);
    bool isAnimated() const { return m_animated; }
    double markSize() const { return m_size; }
    // How far the glow reaches past the square on each side.
    int glowMargin() const;
    // The glow's colour now, and the colour of the glow picture last drawn (absent before the
    // first paint).
    QColor tint() const;
    std::optional<QColor> drawnTint() const;
    // The glow's opacity factor (0.55 … 1) and the ball's angle in degrees, as drawn now: while
    // they move, at the step shown, which may be a little ahead of the clock or behind it.
    double glowLevel() const;
    double spinDegrees() const;

    // What moving the glow from one step of its breath to another changes, in widget
    // coordinates: the pixels whose glow differs between the two strengths, in whole tiles. Far
    // from the centre the glow is so faint that a step changes nothing there, and a breathing
    // frame repaints only this, sparing the faint rim and whatever lies under and over it.
    QRegion glowStepArea(long from, long to) const;
    // The step of the glow drawn now: its strength in thirtieths.
    long drawnGlowStep() const;
    // Over the window's backdrop the mark is drawn opaque on a copy of it (see KeptBackdrop), so
    // a breathing frame repaints the mark alone. Where a see-through widget stacked above
    // reaches over the glow's faint rim (the heading under the overview's mark), Qt would paint
    // everything beneath again: there a frame repaints only the tiles whose pixels on screen are
    // more than one level of 255 from the step now shown.
    KeptBackdrop& keptBackdrop() const { return *m_backdrop; }
    // The glow's tiles under see-through widgets stacked above the mark now, which frames
    // repaint only once they would be more than a level off.
    QRegion tilesUnderWidgetsAbove() { return tilesAbove().area; }

    // The artwork, read once per process; absent when the resource is missing.
    static const std::optional<QImage>& ballImage();
    static const std::optional<QImage>& ensoImage();
    static const std::optional<QImage>& pearlImage();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void appeared() override;
    void hideEvent(QHideEvent* event) override;
    // Notes changes among the widgets stacked above the mark (see tilesAbove).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    // Repaints the whole mark, and notes the glow's step it shows from then on.
    void repaintWhole();
    // The glow has moved on a step: repaints what that step changes.
    void glowStepped();
    static double glowAt(double phase);
    long glowStep(double phase) const;
    long spinStep(double degrees) const;
    // The glow at full strength and, unless the ball turns, the mark, drawn once for the
    // mark's size and colours.
    using LayerKey = std::tuple<double, double, QRgb, QRgb, qreal, QSize>;
    // The glow's tiles (16 device pixels a side) in widget coordinates, each with its device
    // pixels.
    struct Tile {
        QRect area;
        QRect pixels;
    };
    struct Layers {
        std::optional<LayerKey> key;
        QImage glow;
        // Cut to the pixels the mark covers, with its corner at `artAt` (widget coordinates):
        // each frame blends only those over the glow.
        QImage art;
        QPointF artAt;
        // What each move of the glow between two steps changes (glowStepArea), found the first
        // time it is taken for these layers: the breath takes the same steps up and down.
        std::map<std::pair<long, long>, QRegion> stepAreas;
        std::vector<Tile> tiles;
    };
    const Layers& layers() const;
    const std::vector<Tile>& tiles() const { return layers().tiles; }
    // The part of the mark under see-through widgets stacked above it, in widget coordinates.
    QRegion coveredAbove() const;
    // The glow's tiles that see-through widgets stacked above reach into, found again only
    // once those widgets or the mark's place among them have changed (see `Above`).
    struct Above;
    const Above& tilesAbove();
    // Lays the copy beneath, the glow at `level` and the mark into `target` within `clip`, as a
    // frame draws them.
    void drawOver(QImage& target, const QImage& beneath, const QRegion& clip, double level) const;
    // Of the tiles under see-through widgets, those a frame at `step` must repaint.
    QRegion coveredTilesToRepaint(const std::vector<Tile>& covered, long step);

    double m_size;
    double m_glowDiameter;
    Tint m_tint;
    double m_glowOpacity;
    double m_breatheSeconds;
    bool m_animated;
    // The breathing's phase (0 to 2 and round again: dim, lit, dim) and the ball's angle.
    AnimatedValue* m_phase;
    AnimatedValue* m_spin;
    mutable Layers m_layers;
    // The glow's step the mark on screen shows, as far as repaints asked for; none before the
    // first whole repaint.
    std::optional<long> m_glowOnScreen;
    KeptBackdrop* m_backdrop;
    // What the mark last drew under see-through widgets above it (before they drew over it),
    // known within `known`, and a picture of a fresh frame there to compare it with.
    // `tiles` are those a see-through widget above reached into at the last step of the glow.
    struct Covered {
        QImage shown;
        QImage fresh;
        QRegion known;
        QRegion tiles;
    };
    Covered m_covered;
    // What coveredAbove() found, kept while the widgets it was found from (the mark, its
    // ancestors and the widgets after each among their siblings) neither move, change size,
    // show, hide, restack nor gain or lose children; and the tiles it reaches into, kept for the
    // layers they were cut from.
    struct Above {
        std::optional<QRegion> covered;
        std::optional<LayerKey> tilesFor;
        std::vector<Tile> tiles;
        QRegion area;
        std::vector<QPointer<QWidget>> watched;
    };
    Above m_above;
};

// Lays a PearlMark out by its square, and gives the widget room around the square for the
// glow, as far as the parent reaches (the same on every side, so the mark stays centred).
class PearlMarkItem : public QWidgetItem {
public:
    explicit PearlMarkItem(PearlMark* mark) : QWidgetItem(mark), m_mark(mark) {}
    void setGeometry(const QRect& rect) override;
    QRect geometry() const override { return m_square; }
    // The mark takes what the stage's words leave of its height, down to nothing.
    QSize minimumSize() const override { return {0, 0}; }

private:
    PearlMark* m_mark;
    QRect m_square;
};

class ScanPathModel;

// The path the whole-device run is looking at, on one quiet line: monospaced, muted, elided in
// the middle so its start and last component stay, on a rounded panel pill. Takes no space
// while there is no path (an empty path still draws the pill).
class LiveScanPathLine : public ThemedWidget {
    Q_OBJECT
public:
    explicit LiveScanPathLine(ScanPathModel* path, QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString displayedText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    ScanPathModel* m_path;
};

} // namespace varnelle
