#pragma once

#include "ui/theme/ThemedWidget.h"

#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QSizeF>

#include <map>
#include <utility>
#include <vector>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;

// The window's backdrop: a diagonal gradient of the palette's three background colours with
// two large, heavily blurred accent glows in opposite corners that drift slowly (9 s each
// way). Reduce Motion keeps the glows at rest; Reduce Transparency removes them.
// The gradient and the two blurred glows are rendered once per size, palette and pixel
// ratio, and each frame is composed from them (only the window's first frame is drawn straight
// from the glows, and the layers are rendered right after it); a frame is due only when the drift
// has moved a glow by about six pixels (no pixel changes by more than three levels of 255 in
// between: about one frame every two seconds, shared with another motion's where one comes
// near it), and the drift rests while the window is not the
// active one or cannot be seen. A drift frame repaints only the part of the window whose pixels it
// changes by more than one level of 255: far from both glows' edges the backdrop stays the same,
// and so does all that is drawn over it there. A step of the glows changes most of the window
// by one level at a few pixels here and there (the blur's rounding), a change no one sees; where
// the steps' frames are kept, such a part keeps what it shows until the drift has moved it by
// two levels or more, so the window never shows a pixel more than one level from the step's
// own frame, and a step repaints well under half of what it changes.
class AuroraBackground : public ThemedWidget {
    Q_OBJECT
public:
    explicit AuroraBackground(QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    // Lays a backdrop behind everything else in `content`, filling it as it resizes.
    static AuroraBackground* putBehind(QWidget* content, AnimationDriver* driver = nullptr);

    struct Glows {
        double diameter = 0;
        QPointF centerOne;
        QPointF centerTwo;
    };
    // Where the glows sit in a backdrop of `size` at drift phase 0 (rest) … 1.
    static Glows glows(QSizeF size, double drift);
    double drift() const;
    // The phase the glows are drawn at: the step of the drift shown (at most one step from the
    // drift's own, a step may come a little early or late to share a frame), rest under Reduce
    // Motion.
    double drawnDrift() const;
    bool isDrifting() const;
    // Whether the drift stands still because its window is inactive, hidden or covered.
    bool isPaused() const;
    // How many times the backdrop was painted, and how many times its layers were rendered.
    int paintCount() const { return m_paints; }
    int renderCount() const { return m_renders; }
    // What the last step of the drift repainted, in widget coordinates.
    QRegion lastStepArea() const { return m_lastShownArea; }
    // How many of the drift's frames are kept to be shown again.
    int keptFrameCount() const { return static_cast<int>(m_kept.size()); }

    // The backdrop behind `widget`: the one laid behind the nearest of its ancestors that holds
    // exactly one (in the same window), or null.
    static AuroraBackground* behind(const QWidget* widget);
    // What the backdrop shows now under `area` (its own coordinates), at its pixel ratio: the
    // copy a widget animated over it keeps to draw itself opaque on, so that its frames repaint
    // neither the backdrop nor what lies between them. Over a kept frame of the drift it shares
    // that frame's pixels instead of copying them.
    QImage shownArea(const QRect& area);
    // Changes whenever what the backdrop shows may have changed (a step of the drift, new layers
    // for a new size, palette or pixel ratio): a copy taken at another serial is out of date.
    quint64 shownSerial();

    // Draws the backdrop into any rectangle (used by paintEvent and by offscreen renders).
    static void paint(QPainter& painter, const QRectF& rect, const ThemeColors& colors,
                      bool reduceTransparency, double drift);

signals:
    // What the backdrop shows changed within `area` (its own coordinates). Qt repaints nothing
    // of an opaque widget over it there: a widget drawn over a copy takes the copy again.
    void shownChanged(const QRegion& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void appeared() override;
    void reduceMotionChanged(bool reduceMotion) override;

private:
    struct Layers {
        QSize size;
        qreal dpr = 0;
        ThemeColors colors;
        bool reduceTransparency = false;
        QImage gradient;
        // Each glow at device resolution, cut to what the drift can bring into the window;
        // `offset` is where the cut starts from the glow image's corner, in device pixels.
        QImage one, two;
        QPoint offsetOne, offsetTwo;
        // For each row of a glow's image, the columns [first, last) that hold any colour: past
        // them a glow is clear, and blending it there changes nothing.
        std::vector<std::pair<int, int>> coloredOne, coloredTwo;
    };
    void ensureLayers();
    // Where the glows' images go at a drift phase, in whole device pixels.
    std::pair<QPoint, QPoint> glowOrigins(double drift) const;
    void onFrame();
    // The gradient and the glows with their images' corners at `origins`, as one opaque picture.
    QImage compose(const std::pair<QPoint, QPoint>& origins) const;
    void composeInto(QImage& frame, const std::pair<QPoint, QPoint>& origins,
                     const QRegion& area) const;
    // The frame the window shows: the step of the drift it was composed at stays on screen
    // until the frame handler moves it on, so every repaint in between draws that same step.
    const QImage& shownFrame();
    // The first paint, before any layers exist: the backdrop drawn directly, the layers
    // rendered right after it.
    void paintFirstFrame(const QRegion& region);
    // The widget's area where two frames of the same size differ, in whole tiles.
    QRegion changedArea(const QImage& before, const QImage& after) const;
    // Where frames are kept: the step to the kept frame `target` repaints every tile where a
    // pixel the window may show is more than one level off the target's; returns that area.
    QRegion settle(int target);
    // The shown frame has been laid on the screen (or copied to be) within `area`.
    void noteShown(const QRegion& area);
    // For two kept frames, the most any pixel differs between them in each tile.
    const std::vector<uchar>& tileDifferences(int one, int other);
    // The tile grid the window's frames are compared on: 32 points a side.
    int tilePixels() const;
    int tileColumns() const;
    QRect tileArea(int index) const; // in widget coordinates

    AnimatedValue* m_drift;
    Layers m_layers;
    struct Composed {
        QImage frame;
        std::pair<QPoint, QPoint> origins;
        int renders = -1; // the layers it was composed from; -1: none yet
    };
    Composed m_composed;
    // The frames of the drift's steps composed so far for the current layers, while they fit
    // the budget; each shares its pixels with the shown frame when it is the one shown.
    std::vector<Composed> m_kept;
    bool keepsFrames() const;
    void keep(const Composed& frame);
    // What each step of the drift changes, found by comparing the two frames the first time
    // the step is taken (for the layers of `renders`); the drift takes the same few steps
    // there and back, and each later time only that area is composed again.
    struct StepArea {
        std::pair<QPoint, QPoint> one, other; // the two steps' origins, either way round
        QRegion area;
    };
    std::vector<StepArea> m_stepAreas;
    QRegion m_lastStepArea;
    // Where the step's frames are kept, which of them the window may show pixels of in each
    // tile (one bit per kept frame): the frame of the step shown, and those of earlier steps
    // whose pixels there are within a level of it, which a step does not repaint. A tile is
    // repainted when any pixel in it would be more than a level off the step's own frame, so the
    // window never shows a pixel further than that from a fresh paint of the step.
    std::vector<quint32> m_tileSteps;
    int m_shownStep = -1; // the kept frame shown, -1 when frames are not kept
    std::map<std::pair<int, int>, std::vector<uchar>> m_tileDifferences;
    QRegion m_lastShownArea;
    int m_paints = 0;
    int m_renders = 0;
    quint64 m_shownSerial = 0;
    bool m_layersPending = false;
};

} // namespace varnelle
