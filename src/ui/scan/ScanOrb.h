#pragma once

#include "ui/scan/OrbModel.h"
#include "ui/theme/ThemeColors.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace varnelle {

class AnimatedValue;
class KeptBackdrop;

class AnimationDriver;
class AccessibilityPreferences;

// The round primary action button: a glass face inside a bezel ring, a halo behind it, its
// label, and while a run is busy a progress ring with a percentage. It draws one OrbDisplay
// at one OrbMetrics size and calls its action on a click inside the bezel circle, or on
// Return or Space. The widget is larger than the bezel so the halo and shadows are not
// clipped; orbRect() is the bezel's square inside it.
//
// Keys act on key-down only: auto-repeated presses are taken and ignored, so holding a key
// never starts and stops a scan over and over. The orb acts on the first click even when its
// window is not active.
//
// A press meant for the Stop the orb showed a moment ago does nothing: when its Stop turns into
// another action while it has the keyboard (or the pointer rests on it), a key or a click that
// reaches it within pressGuard of the change is taken and ignored, so a Stop pressed just as
// the work ends never becomes the next action. A keyboard brought to the orb after the change (by
// Tab, by a reader) meets what it offers now, and a press from another program (a reader's action)
// is deliberate: neither waits.
class ScanOrb : public QAbstractButton {
    Q_OBJECT
public:
    ScanOrb(OrbDisplay display, OrbMetrics metrics, std::function<void()> action,
            QWidget* parent = nullptr, AnimationDriver* driver = nullptr);
    ~ScanOrb() override;

    const OrbDisplay& display() const { return m_display; }
    void setDisplay(const OrbDisplay& display);
    const OrbMetrics& metrics() const { return m_metrics; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // Milliseconds from any origin; the steady clock unless a test hands in its own.
    using Clock = std::function<std::int64_t()>;
    void setClock(Clock clock);
    static constexpr std::int64_t pressGuard = 500;
    // A key or a click reaching the orb now would be taken as meant for its previous action.
    bool isGuardingPresses() const;

    // The B × B square of the bezel in widget coordinates.
    QRectF orbRect() const;
    // Room on each side of the bezel square for halo and shadows.
    double margin() const;
    // What is drawn now (animated values), for tests.
    double bodyScale() const;
    double haloOpacity() const;
    double drawnProgress() const;
    double labelPointSize() const;
    // The label's lines as drawn, at the size that fits the face.
    QStringList labelLines() const;
    bool isBreathing() const;
    bool isHaloPulsing() const;

    // What the slow animations change in the drawing, in steps the eye could tell apart; a
    // frame repaints only when these change.
    struct FrameSteps {
        long diameter = 0; // the bezel's drawn diameter, in device pixels
        long halo = -1;    // the halo's opacity, in twentieths; -1 without a halo
        bool operator==(const FrameSteps&) const = default;
    };
    // The steps drawn now, and the steps the animations' clock has reached: a step may be drawn
    // a little before or after it is due, to share a frame with another motion's.
    FrameSteps shownSteps() const;
    FrameSteps stepsByTheClock() const;

    // The copy of the window's backdrop the orb is drawn over (see KeptBackdrop): its frames
    // repaint the orb alone.
    KeptBackdrop& keptBackdrop() const { return *m_backdrop; }

    // The breathing's frames kept as pictures, one per step of the bezel's diameter (for the
    // halo and for the orb in front of it), and whether they are kept at all: a test compares
    // the frames drawn from them with the frames scaled from the layers afresh.
    int keptFrameCount() const;
    void setKeepsBreathFrames(bool keeps);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // Sent when the name a reader reads for the orb changes (Qt tells the reader itself).
    void spokenTextChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double labelWidth() const;
    void perform();
    void restartBreathing();
    void restartHalo();
    void syncFocusAndAccessibility(const OrbDisplay* previous);
    void watchPreferences();
    bool reduceMotion() const;
    bool reduceTransparency() const;

    void paintHalo(QPainter& p) const;
    void paintBody(QPainter& p) const;
    void paintFocusRing(QPainter& p) const;
    // The halo (at full opacity) or everything in front of it, drawn once for what the orb
    // shows and scaled by each breathing frame.
    const QImage& layer(bool halo) const;
    // The layer scaled about the bezel's centre by `scale`, at the widget's size and pixel ratio,
    // kept while the layer stays the same from the second time the step is drawn on; null the
    // first time (a step drawn once, as at start-up, is drawn straight from the layer).
    QImage breathFrame(bool halo, double scale) const;
    static constexpr double kHaloSteps = 20;
    // The bezel's scale by the breathing alone (a press shrinks it further).
    double breathScaleAt(double breathe) const;
    static double haloOpacityAt(double halo);
    long diameterStep(double breathe) const;
    long haloStep(double halo) const;

    struct LayerKey {
        OrbDisplay display;
        ThemeColors colors;
        bool reduceTransparency = false;
        qreal resolution = 0;
        QSize size;
        double progress = 0;
        bool focusRing = false;
        bool operator==(const LayerKey&) const = default;
    };
    struct Layer {
        std::optional<LayerKey> key;
        QImage image;
    };

    OrbDisplay m_display;
    OrbMetrics m_metrics;
    std::function<void()> m_action;
    Clock m_clock;
    // When the action last changed under the person's keyboard or pointer.
    std::optional<std::int64_t> m_actionChangedAt;
    AnimatedValue* m_breathe;
    AnimatedValue* m_halo;
    AnimatedValue* m_progress;
    AnimatedValue* m_press;
    KeptBackdrop* m_backdrop;
    QPointer<AccessibilityPreferences> m_watched;
    bool m_breathingWanted = false;
    bool m_haloWanted = false;
    mutable Layer m_haloLayer;
    mutable Layer m_bodyLayer;
    struct BreathFrame {
        bool halo = false;
        qint64 layer = 0; // the layer's cacheKey it was scaled from
        double scale = 0;
        QImage image; // null while the step has been drawn once only
    };
    mutable std::vector<BreathFrame> m_breathFrames;
    bool m_keepsBreathFrames = true;
};

} // namespace varnelle
