#pragma once

#include "ui/scan/OrbModel.h"

#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <functional>

namespace varnelle {

class AnimationDriver;
class ScanOrb;
class UserDefaults;

// The arithmetic of the dock: where it sits on the main window and where the orb's circle is.
// Lengths in design points, rectangles with y growing downwards.
namespace OrbDockGeometry {
inline constexpr double maxDockWidth = 880;
inline constexpr double bleed = 46;
// How far the dock reaches above the parent's bottom edge, however far the orb hangs below
// it: the orb's frame, the caption's spacing and room for one caption line.
inline constexpr double heightAboveParent = 160;
// The dock is drawn inside the main window and ends at its bottom edge. Where that edge is the
// screen's (a maximised or full-screen window) the orb keeps the room of its halo (the desktop
// orb's margin) above it, so that neither its bezel nor its halo is cut by the screen's edge.
inline constexpr double haloRoom = 24;
// In a window with room below it the orb still stands this far above the window's bottom edge,
// so that its rim, and the keyboard's ring around it, are drawn whole; the orb's frame ends at
// the edge, short of the halo's room.
inline constexpr double ringRoom = 8;
// A layer over the whole window (a celebration's dim backdrop) carries this property, true: the
// dock, raised whenever it moves, stays under it.
inline constexpr const char* coversWindowProperty = "varnelle.coversWindow";
// The caption's room between the dock's top and the orb: one line. A caption of more lines
// raises the dock's top by what they need beyond it.
inline constexpr double captionRoom = heightAboveParent - 132 - 4;

// The window's width less 592, at most 880, at least 176, never wider than the window.
double dockWidth(double parentWidth);
// How far the orb may hang below the window's bottom edge: 0 to 33.
double overhang(double roomBelow);
// The dock's frame: centred on `parent`, its top 160 above the parent's bottom edge, its
// bottom `overhang + bleed` below it.
QRectF windowFrame(const QRectF& parent, double roomBelow);
// The dock's frame drawn inside `window` (its own rectangle): as windowFrame with no room below,
// for a bottom edge `lift` higher (ringRoom, or haloRoom where the window's edge is the screen's).
QRectF insideFrame(const QRectF& window, double lift);
// The same frame centred on the page column `column` (in the window's coordinates) and no wider
// than it, its top raised where a caption `captionHeight` high needs more than captionRoom, and
// its bottom at the window's bottom edge.
QRectF insideFrame(const QRectF& window, const QRectF& column, double lift, double captionHeight);
// The orb's circle (as its bounding square) in a dock of the given size.
QRectF orbHitRect(QSizeF dock);
bool hitsOrb(QPointF p, const QRectF& orbHitRect);
// The ellipse inscribed in `square`, covered by `bands` horizontal bands, each as wide as the
// ellipse is anywhere within it: every pixel of the ellipse, a few pixels more at the bands'
// corners, in `bands` rectangles where the ellipse itself takes one for nearly every row.
QRegion ellipseInBands(const QRect& square, int bands);
} // namespace OrbDockGeometry

// The orb with its caption above it: the caption in 11.5-pixel muted text, wrapped and centred
// line by line, growing upwards from the orb; the orb's bezel bottom sits `bottomPadding`
// above the dock's bottom edge. Only the orb's circle and the caption take mouse events; the
// rest of the dock lets clicks through to what lies under it.
class ScanOrbDock : public QWidget {
    Q_OBJECT
public:
    ScanOrbDock(OrbDisplay display, OrbMetrics metrics, std::function<void()> action,
                QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    ScanOrb* orb() const { return m_orb; }
    void setDisplay(const OrbDisplay& display);
    void setAction(std::function<void()> action);
    void setBottomPadding(double padding);
    double bottomPadding() const { return m_bottomPadding; }

    // The caption's box in dock coordinates (empty for an empty caption).
    QRectF captionRect() const { return m_captionRect; }
    // How high the caption stands when the dock is `width` wide (0 for an empty caption).
    double captionHeight(double width) const;

    QSize sizeHint() const override;

signals:
    // The caption's words changed, and with them perhaps its number of lines.
    void captionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void relayout();
    QFont captionFont() const;
    void paintCaption(QPainter& p) const;
    // Has what lies beneath the part of the parent the dock no longer covers drawn again.
    void uncover();

    ScanOrb* m_orb;
    double m_bottomPadding = 0;
    QRectF m_captionRect;
    // The part of the parent the dock covered when last shown, in the parent's coordinates.
    QRegion m_covered;
};

// Places a ScanOrbDock inside the window of an anchor widget, at the window's bottom edge
// where the dock window would sit, above every other child: centred on the page column when
// one is given (else on the window), its whole caption above the orb. It attaches when the
// anchor is shown or moves to another window, and follows the window's and the column's size.
// The host owns the dock.
class OrbOverlayHost : public QObject {
    Q_OBJECT
public:
    OrbOverlayHost(QWidget* anchor, ScanOrbDock* dock);
    ~OrbOverlayHost() override;

    ScanOrbDock* dock() const { return m_dock; }
    QWidget* attachedWindow() const { return m_window; }
    // The column the orb stands centred on: the pages' column, beside the sidebar.
    void setColumn(QWidget* column);
    void setVisible(bool visible);
    bool wantsVisible() const { return m_wantsVisible; }
    // How far the orb's bezel stands above the window's bottom edge: OrbDockGeometry::haloRoom
    // while the window is maximised or full screen (its edge is the screen's), ringRoom otherwise.
    int lift() const { return m_lift; }
    // How far the dock reaches above the window's bottom edge: what a page keeps clear.
    int reach() const { return m_reach; }

    // The diagnostics switch "varnelle.suppressScanOrbWindow": read once per process.
    static bool isSuppressedForDiagnostics(const UserDefaults& defaults);

signals:
    void liftChanged(int lift);
    void reachChanged(int reach);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void reposition();

    QPointer<QWidget> m_anchor;
    QPointer<ScanOrbDock> m_dock;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_column;
    bool m_wantsVisible = true;
    int m_lift = 0;
    int m_reach = 0;
};

// The column a page's content stands in, when it is narrower than the page (a side column
// beside it): the orb stands on the middle of that column, under what it acts on.
namespace OrbColumn {
void name(QWidget* column);
// The column named inside `page`, or `page` itself.
QWidget* of(QWidget* page);
} // namespace OrbColumn

// The scan orb on the window of `widget`, when it is on screen and can be pressed: what the
// keyboard moves to when a page's own scan control leaves as the scan it started begins.
QWidget* reachableScanOrb(const QWidget* widget);

// Publishes a page's orb intent while the page is on screen: on show, and whenever the intent
// changes (equal intents are not republished, so the first action stays); withdrawn on hide.
class OrbIntentPublisher : public QObject {
    Q_OBJECT
public:
    OrbIntentPublisher(QWidget* page, OrbIntentStore* store, OrbIntent intent);
    ~OrbIntentPublisher() override;

    void setIntent(const OrbIntent& intent);
    const OrbIntent& intent() const { return m_intent; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_page;
    QPointer<OrbIntentStore> m_store;
    OrbIntent m_intent;
};

} // namespace varnelle
