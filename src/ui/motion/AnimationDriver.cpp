#include "ui/motion/AnimationDriver.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace varnelle {

AnimationDriver::AnimationDriver(QObject* parent) : QObject(parent)
{
    m_elapsed.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &AnimationDriver::tick);
    // Ambient values rest while their window is not the active one.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, &AnimationDriver::kick);
}

AnimationDriver::~AnimationDriver() = default;

namespace {
constexpr const char* kApplicationDriver = "varnelle-animation-driver";
// A value following its steps looks for the next one every 16 ms, up to half a second ahead.
constexpr int kProbeMs = 16;
constexpr int kLongestLookMs = 500;
} // namespace

AnimationDriver& AnimationDriver::install(QCoreApplication& application)
{
    auto* driver = new AnimationDriver(&application);
    driver->setObjectName(kApplicationDriver);
    return *driver;
}

AnimationDriver* AnimationDriver::ofApplication()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->findChild<AnimationDriver*>(kApplicationDriver,
                                                                  Qt::FindDirectChildrenOnly)
                       : nullptr;
}

double AnimationDriver::now() const
{
    if (m_clock)
        return m_clock();
    return static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9;
}

void AnimationDriver::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void AnimationDriver::add(AnimatedValue* value)
{
    ++m_changes;
    if (std::find(m_values.begin(), m_values.end(), value) == m_values.end())
        m_values.push_back(value);
    kick();
}

void AnimationDriver::remove(AnimatedValue* value)
{
    ++m_changes;
    drop(value);
}

void AnimationDriver::drop(AnimatedValue* value)
{
    m_values.erase(std::remove(m_values.begin(), m_values.end(), value), m_values.end());
    if (m_values.empty())
        m_timer.stop();
}

namespace {
// The window `widget` is seen in: visible, its window exposed and not minimised; null if not.
const QWindow* windowShowing(const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return nullptr;
    const QWidget* top = widget->window();
    if (top->isMinimized())
        return nullptr;
    const QWindow* handle = top->windowHandle();
    return handle && handle->isExposed() ? handle : nullptr;
}
} // namespace

bool AnimationDriver::isOnScreen(const QWidget* widget)
{
    return windowShowing(widget) != nullptr;
}

AnimationDriver::Plan AnimationDriver::plan(const std::vector<const AnimatedValue*>& shown)
{
    // Milliseconds until each value on screen wants a frame: a value drawn in steps that follows
    // them itself says when its next step is due (late steps below zero), a value with a frame
    // handler how long it sleeps, any other value every frame.
    const auto dueMs = [](const AnimatedValue* v) {
        return v->m_steps.of ? v->msUntilNextStep() : v->m_interval;
    };
    bool any = false, everyFrame = false, followsSteps = false;
    int soonest = 0;
    for (const AnimatedValue* v : shown) {
        const int due = dueMs(v);
        soonest = any ? std::min(soonest, due) : due;
        any = true;
        everyFrame = everyFrame || (!v->m_frame && !v->m_steps.of);
        followsSteps = followsSteps || v->m_steps.of;
    }
    if (!any)
        return {}; // nothing on screen moves
    if (everyFrame)
        return {std::max(16, soonest), 0};
    // Only values drawn in steps move. The soonest step may wait up to the sharing window, and
    // the wake-up draws every step it can reach: a step a frame handler finds due by then, and
    // one a value following its steps may show that much early. It comes no later than the last
    // of those needs, as late as no one tells apart in motions of seconds.
    int wake = soonest;
    for (const AnimatedValue* v : shown) {
        const int due = dueMs(v);
        if (v->m_steps.of && due <= soonest + 2 * stepShareMs)
            wake = std::max(wake, due - stepShareMs);
        else if (!v->m_steps.of && due <= soonest + stepShareMs)
            wake = std::max(wake, due);
    }
    return {std::max(16, wake), followsSteps ? stepShareMs : 0};
}

void AnimationDriver::follow(const Plan& plan)
{
    m_reachMs = plan.reachMs;
    if (plan.intervalMs == 0) {
        m_timer.stop(); // what moves has gone out of sight (or rests): no wake-up to find out
        return;
    }
    if (!m_timer.isActive() || m_timer.interval() != plan.intervalMs)
        m_timer.start(plan.intervalMs);
}

void AnimationDriver::kick()
{
    ++m_changes;
    // Whether each value is on screen is asked once, for its pause and for the plan.
    std::vector<const AnimatedValue*> shown;
    shown.reserve(m_values.size());
    for (AnimatedValue* v : m_values) {
        const bool onScreen = v->wantsFrames();
        v->followPresence(onScreen);
        if (onScreen)
            shown.push_back(v);
    }
    follow(plan(shown));
}

void AnimationDriver::tick()
{
    ++m_ticks;
    const double t = now();
    const int reachMs = m_reachMs;
    // Whether each value is on screen is asked once a tick: for its pause, its frame and the
    // plan of the next wake-up (a few values in a window cost more to ask than to advance).
    std::vector<const AnimatedValue*> shown;
    shown.reserve(m_values.size());
    const int changes = m_changes;
    // advance() may retire values; iterate over a copy.
    const auto values = m_values;
    for (AnimatedValue* v : values) {
        const bool visible = v->wantsFrames();
        v->followPresence(visible);
        if (!v->advance(t)) {
            drop(v);
            if (v->m_owner)
                v->m_owner->update(); // the final value, drawn whenever the owner is seen again
            continue;
        }
        if (visible) {
            shown.push_back(v);
            v->frame(reachMs);
        }
    }
    if (shown.empty())
        m_timer.stop();
    else if (m_changes != changes)
        kick(); // a frame started, ended, showed or hid values: asked afresh
    else
        follow(plan(shown)); // a fast value finished, or steps fall due elsewhere
}

AnimatedValue::AnimatedValue(QWidget* owner, double initial, AnimationDriver* driver)
    : QObject(owner), m_owner(owner), m_driver(driver ? driver : AnimationDriver::ofApplication()),
      m_from(initial), m_to(initial)
{
    if (owner) {
        owner->installEventFilter(this);
        watchWindow();
    }
}

void AnimatedValue::setPausedWhileAway(bool paused)
{
    m_pausesWhenAway = paused;
    followPresence();
    if (m_running && m_driver)
        m_driver->kick();
}

bool AnimatedValue::wantsFrames() const
{
    const QWindow* window = windowShowing(m_owner);
    return window && (!m_pausesWhenAway || window->isActive());
}

double AnimatedValue::elapsedAt(double now) const
{
    return m_pausedAt >= 0 ? m_pausedAt : now - m_start;
}

void AnimatedValue::followPresence()
{
    if (!m_running || !m_driver || (!m_pausesWhenAway && m_pausedAt < 0))
        return;
    followPresence(wantsFrames());
}

void AnimatedValue::followPresence(bool onScreen)
{
    if (!m_running || !m_driver || (!m_pausesWhenAway && m_pausedAt < 0))
        return;
    const bool away = m_pausesWhenAway && !onScreen;
    const double now = m_driver->now();
    if (away && m_pausedAt < 0) {
        m_pausedAt = now - m_start;
    } else if (!away && m_pausedAt >= 0) {
        m_start = now - m_pausedAt;
        m_pausedAt = -1;
    }
}

void AnimatedValue::frame(int reachMs)
{
    if (!m_steps.of) {
        if (m_frame)
            m_frame();
        else if (m_owner)
            m_owner->update();
        return;
    }
    const double elapsed = elapsedAt(m_driver->now());
    if (!m_steps.following) {
        followStepsFrom(elapsed);
        if (m_steps.changed)
            m_steps.changed();
        return;
    }
    // Out of step with the value by more than a step, or far behind it: the frames stalled
    // (a busy machine), or what a step means has changed. Show the step of the value now.
    if (std::abs(m_steps.of(valueAtElapsed(elapsed)) - m_steps.shown) > 1 ||
        m_steps.nextAt < elapsed - kLongestLookMs / 1000.0) {
        const long before = m_steps.shown;
        followStepsFrom(elapsed);
        if (m_steps.shown != before && m_steps.changed)
            m_steps.changed();
        return;
    }
    // Shows the next step once it is due, or within reach of being due; one step a frame.
    const double reach = reachMs / 1000.0;
    while (m_steps.nextAt <= elapsed + reach) {
        const bool moves = m_steps.next != m_steps.shown;
        m_steps.shown = m_steps.next;
        lookAheadFrom(m_steps.nextAt);
        if (moves) {
            if (m_steps.changed)
                m_steps.changed();
            return;
        }
    }
}

double AnimatedValue::valueAtElapsed(double elapsed) const
{
    return m_from + (m_to - m_from) * m_animation.progress(elapsed);
}

void AnimatedValue::lookAheadFrom(double from)
{
    // The step after the one shown is looked for from the moment the shown one was due, not
    // from now: a step shown early is not yet the value's, and where a repeating motion turns,
    // the step the value has now may be the one it is about to leave.
    for (int ms = kProbeMs; ms < m_steps.lookMs; ms += kProbeMs) {
        const double at = from + ms / 1000.0;
        if (const long step = m_steps.of(valueAtElapsed(at)); step != m_steps.shown) {
            m_steps.nextAt = at;
            m_steps.next = step;
            return;
        }
    }
    m_steps.nextAt = from + m_steps.lookMs / 1000.0;
    m_steps.next = m_steps.shown;
}

void AnimatedValue::followStepsFrom(double elapsed)
{
    m_steps.shown = m_steps.of(valueAtElapsed(elapsed));
    m_steps.following = true;
    lookAheadFrom(elapsed);
}

int AnimatedValue::msUntilNextStep() const
{
    if (!m_steps.following || !m_driver)
        return 16;
    const double ms = (m_steps.nextAt - elapsedAt(m_driver->now())) * 1000;
    return static_cast<int>(std::lround(std::clamp(ms, -1e6, 1e6)));
}

void AnimatedValue::setSteps(std::function<long(double)> step, std::function<void()> changed,
                             int lookMs)
{
    m_steps = Steps{std::move(step), std::move(changed)};
    m_steps.lookMs = std::max(kLongestLookMs, lookMs);
    resetSteps();
}

void AnimatedValue::resetSteps()
{
    m_steps.following = false;
    if (m_steps.of && m_running && m_driver)
        followStepsFrom(elapsedAt(m_driver->now()));
}

long AnimatedValue::shownStep() const
{
    if (!m_steps.of)
        return 0;
    if (m_running && m_steps.following)
        return m_steps.shown;
    return m_steps.of(value());
}

void AnimatedValue::watchWindow()
{
    // The owner hears nothing when its window is minimised or covered; its window does.
    QObject* window = nullptr;
    if (m_owner && m_owner->window()->windowHandle())
        window = m_owner->window()->windowHandle();
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

AnimatedValue::~AnimatedValue()
{
    if (m_driver)
        m_driver->remove(this);
}

double AnimatedValue::value() const
{
    return valueIn(0);
}

double AnimatedValue::valueIn(double seconds) const
{
    if (!m_running || !m_driver)
        return m_to;
    const double elapsed = elapsedAt(m_driver->now());
    return valueAtElapsed(isPaused() ? elapsed : elapsed + seconds);
}

void AnimatedValue::set(double v)
{
    m_from = v;
    m_to = v;
    if (m_running && m_driver)
        m_driver->remove(this);
    m_running = false;
    m_pausedAt = -1;
    m_steps.following = false;
    if (m_owner)
        m_owner->update();
}

void AnimatedValue::animateTo(double v, const Animation& animation)
{
    const double current = value();
    m_animation = animation;
    m_from = current;
    m_to = v;
    if (!m_driver) {
        set(v);
        return;
    }
    m_start = m_driver->now();
    m_pausedAt = -1;
    m_running = true;
    followPresence();
    resetSteps();
    m_driver->add(this);
    if (m_owner)
        m_owner->update();
}

bool AnimatedValue::advance(double now)
{
    if (!m_running)
        return false;
    if (m_animation.isFinished(elapsedAt(now))) {
        m_from = m_to;
        m_running = false;
        return false;
    }
    return true;
}

bool AnimatedValue::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_owner && event->type() == QEvent::Show) {
        watchWindow();
        if (m_running && m_driver)
            m_driver->kick();
    } else if (watched == m_owner && m_running && m_driver && event->type() == QEvent::Hide) {
        m_driver->kick();
    } else if (watched == m_window && m_running && m_driver &&
               (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange)) {
        m_driver->kick();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace varnelle
