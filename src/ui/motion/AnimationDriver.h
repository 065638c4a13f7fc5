#pragma once

#include "ui/motion/Animation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace varnelle {

class AnimatedValue;

// The frame tick of the interface. Every running AnimatedValue registers here; each tick
// repaints the widgets whose values move. The timer runs only while at least one running value
// wants frames (its widget on screen: visible, in a window that is exposed and not minimised;
// for an ambient value, also in the active window), so an idle, hidden or minimised window
// causes no wake-ups. The application has one, so every moving value of every window shares
// one timer and one clock; a test hands its own to the widgets it checks.
class AnimationDriver : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<double()>; // seconds, monotonic

    explicit AnimationDriver(QObject* parent = nullptr);
    ~AnimationDriver() override;

    // Makes the application's driver, a child of `application` that goes with it. Whoever makes
    // the application object (main(), a test or benchmark program) calls this once beside it.
    static AnimationDriver& install(QCoreApplication& application);
    // The driver install() made, which widgets use unless handed another; null without one (a
    // value handed no driver then jumps to its target).
    static AnimationDriver* ofApplication();

    double now() const;
    // Tests inject a clock and call tick() themselves.
    void setClock(Clock clock);

    // Advances every running value: repaints their widgets, retires finished values and stops
    // the timer when nothing visible moves.
    void tick();
    bool isTicking() const { return m_timer.isActive(); }
    int tickCount() const { return m_ticks; }
    int frameIntervalMs() const { return m_timer.interval(); }

    // Whether `widget` can be seen: visible, and its window exposed and not minimised.
    static bool isOnScreen(const QWidget* widget);

    // While only values drawn in steps move (each with a frame handler that says when its next
    // step is due), a step due at most this much after the soonest one shares its wake-up. With
    // the frame handlers' 16 ms probe it stays below the quickest step of the ambient motions
    // (the mark's glow at mid-breath, 160 ms), so a step that waits is drawn before the one
    // after it is due: no value shows two steps at once, and every step is drawn. A value that
    // follows its steps itself (AnimatedValue::setSteps) may also show a step up to this much
    // before it is due, so a wake-up serves the steps of twice this span.
    static constexpr int stepShareMs = 140;

private:
    friend class AnimatedValue;
    void add(AnimatedValue* value);
    void remove(AnimatedValue* value);
    // Takes a value off the list without counting it as a change (a tick retiring it).
    void drop(AnimatedValue* value);
    void kick();
    struct Plan {
        int intervalMs = 0; // 0: nothing on screen moves
        int reachMs = 0;    // how long before it is due the next wake-up may show a step
    };
    // The next wake-up for the running values now on screen.
    static Plan plan(const std::vector<const AnimatedValue*>& shown);
    void follow(const Plan& plan);

    QTimer m_timer;
    QElapsedTimer m_elapsed;
    Clock m_clock;
    std::vector<AnimatedValue*> m_values;
    int m_ticks = 0;
    int m_reachMs = 0;
    // Counts values added or removed and presence asked afresh, so that a tick knows whether
    // what it found on screen still stands when it plans the next wake-up.
    int m_changes = 0;
};

// A number a widget draws with, which can jump or travel to a new value along an Animation.
// It repaints its owner while it moves and reads its value from the driver's clock, so a
// window shown again after a pause resumes a repeating animation at the right phase.
class AnimatedValue : public QObject {
    Q_OBJECT
public:
    explicit AnimatedValue(QWidget* owner, double initial = 0.0, AnimationDriver* driver = nullptr);
    ~AnimatedValue() override;

    double value() const;
    // The value `seconds` from now if nothing changes the animation meanwhile.
    double valueIn(double seconds) const;
    double target() const { return m_to; }
    bool isAnimating() const { return m_running; }

    // An ambient motion, there for looks only: its time stands still while its window is not
    // the active one or its widget is not on screen, so it neither wakes the driver nor jumps
    // ahead when the window comes back; it carries on from where it stopped.
    void setPausedWhileAway(bool paused);
    bool isPaused() const { return m_pausedAt >= 0; }
    // Whether the driver should tick for this value now.
    bool wantsFrames() const;

    // Jumps to `v` at once; any running animation stops.
    void set(double v);
    // Travels from the current value to `v`. A repeating animation runs between the current
    // value and `v` until set() or another animateTo().
    void animateTo(double v, const Animation& animation);

    QWidget* owner() const { return m_owner; }

    // Called on each frame tick while the value moves, in place of repainting the owner: a
    // widget whose drawing changes only now and then repaints itself when it must.
    void setFrameHandler(std::function<void()> handler) { m_frame = std::move(handler); }
    // How often a slow value needs a frame, in milliseconds (the driver ticks at the fastest
    // rate any value on screen asks for; 16 by default).
    void setFrameInterval(int ms) { m_interval = std::max(16, ms); }
    int frameInterval() const { return m_interval; }

    // Draws the value in steps: `step` maps a value to the step it is drawn at, and on a frame
    // tick `changed` is called when the step shown moves on (in place of repainting the owner on
    // every tick). The value then wakes the driver only when its next step is due, and a wake-up
    // may show that step up to AnimationDriver::stepShareMs early or late, so that the steps of
    // several values share it. The step shown moves on by one step at a time, in the order the
    // value takes them: none is skipped or shown twice, also where a repeating motion turns and
    // comes back to the step it has just left. The owner draws shownStep(), not value().
    // The next step is looked for up to `lookMs` ahead: a value whose steps are seconds apart
    // looks further, so that it does not wake the driver to find none.
    void setSteps(std::function<long(double)> step, std::function<void()> changed,
                  int lookMs = 500);
    // The step shown now; the step of value() while the value is still or not drawn in steps.
    long shownStep() const;
    // Reads the steps afresh, for when what `step` gives for a value has changed (a new size or
    // screen resolution): the step of the value now is shown from the next frame on.
    void resetSteps();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class AnimationDriver;
    bool advance(double now); // false once finished
    void frame(int reachMs);
    // The value at `elapsed` seconds into the animation.
    double valueAtElapsed(double elapsed) const;
    // Moves the look-ahead on from `from` (seconds into the animation) to the next moment the
    // step differs from the one shown, or to the longest sleep when it does not change before.
    void lookAheadFrom(double from);
    // Starts following the steps afresh at `elapsed`.
    void followStepsFrom(double elapsed);
    // Milliseconds until the step after the one shown is due (negative when it is late).
    int msUntilNextStep() const;
    void watchWindow();
    // Seconds into the animation at `now`: the moment it paused at, while paused.
    double elapsedAt(double now) const;
    // Pauses or resumes an ambient value as its window comes and goes; the second form is told
    // whether wantsFrames() holds.
    void followPresence();
    void followPresence(bool onScreen);

    QPointer<QWidget> m_owner;
    QPointer<AnimationDriver> m_driver; // the driver may go first at shutdown
    QPointer<QObject> m_window;         // watched for exposure and minimising
    std::function<void()> m_frame;
    int m_interval = 16;
    // Following the steps: the step shown, and the next moment (seconds into the animation)
    // the step differs from it, with the step it has then.
    struct Steps {
        std::function<long(double)> of;
        std::function<void()> changed;
        long shown = 0;
        double nextAt = 0;
        long next = 0;
        bool following = false;
        int lookMs = 500;
    };
    Steps m_steps;
    Animation m_animation;
    double m_from = 0.0;
    double m_to = 0.0;
    double m_start = 0.0;
    double m_pausedAt = -1.0; // seconds into the animation when it paused; -1 while running
    bool m_pausesWhenAway = false;
    bool m_running = false;
};

} // namespace varnelle
