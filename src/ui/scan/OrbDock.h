#pragma once

#include "ui/scan/OrbModel.h"

#include <QPointer>
#include <QRectF>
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
// The dock is drawn inside the main window. Where the window's bottom edge is the screen's (a
// maximised or full-screen window) the orb keeps the room of its halo (the desktop orb's margin)
// above that edge, so that neither its bezel nor its halo is cut by the screen's edge.
inline constexpr double haloRoom = 24;

// The window's width less 592, at most 880, at least 176, never wider than the window.
double dockWidth(double parentWidth);
// How far the orb may hang below the window's bottom edge: 0 to 33.
double overhang(double roomBelow);
// The dock's frame: centred on `parent`, its top 160 above the parent's bottom edge, its
// bottom `overhang + bleed` below it.
QRectF windowFrame(const QRectF& parent, double roomBelow);
// The dock's frame drawn inside `window` (its own rectangle): as windowFrame with no room below,
// for a bottom edge `lift` higher (0, or haloRoom where the window's edge is the screen's).
QRectF insideFrame(const QRectF& window, double lift);
// The orb's circle (as its bounding square) in a dock of the given size.
QRectF orbHitRect(QSizeF dock);
bool hitsOrb(QPointF p, const QRectF& orbHitRect);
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

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    QFont captionFont() const;

    ScanOrb* m_orb;
    double m_bottomPadding = 0;
    QRectF m_captionRect;
};

// Places a ScanOrbDock inside the window of an anchor widget, across the window's bottom edge
// where the dock window would sit, above every other child. It attaches when the anchor is
// shown or moves to another window, and follows the window's size. The host owns the dock.
class OrbOverlayHost : public QObject {
    Q_OBJECT
public:
    OrbOverlayHost(QWidget* anchor, ScanOrbDock* dock);
    ~OrbOverlayHost() override;

    ScanOrbDock* dock() const { return m_dock; }
    QWidget* attachedWindow() const { return m_window; }
    void setVisible(bool visible);
    bool wantsVisible() const { return m_wantsVisible; }
    // How far the orb stands above the window's bottom edge: OrbDockGeometry::haloRoom while the
    // window is maximised or full screen (its edge is the screen's), 0 otherwise.
    int lift() const { return m_lift; }

    // The diagnostics switch "varnelle.suppressScanOrbWindow": read once per process.
    static bool isSuppressedForDiagnostics(const UserDefaults& defaults);

signals:
    void liftChanged(int lift);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void reposition();

    QPointer<QWidget> m_anchor;
    QPointer<ScanOrbDock> m_dock;
    QPointer<QWidget> m_window;
    bool m_wantsVisible = true;
    int m_lift = 0;
};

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
