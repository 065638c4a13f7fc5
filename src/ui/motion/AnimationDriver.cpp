#include "ui/motion/AnimationDriver.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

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
    if (std::find(m_values.begin(), m_values.end(), value) == m_values.end())
        m_values.push_back(value);
    kick();
}

void AnimationDriver::remove(AnimatedValue* value)
{
    m_values.erase(std::remove(m_values.begin(), m_values.end(), value), m_values.end());
    if (m_values.empty())
        m_timer.stop();
}

bool AnimationDriver::isOnScreen(const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return false;
    const QWidget* top = widget->window();
    if (top->isMinimized())
        return false;
    const QWindow* handle = top->windowHandle();
    return handle && handle->isExposed();
}

int AnimationDriver::wantedInterval() const
{
    int soonest = 0;
    bool everyFrame = false;
    for (AnimatedValue* v : m_values) {
        if (!v->wantsFrames())
            continue;
        soonest = soonest == 0 ? v->m_interval : std::min(soonest, v->m_interval);
        everyFrame = everyFrame || !v->m_frame;
    }
    if (soonest == 0 || everyFrame)
        return soonest; // 0: nothing on screen moves
    // Only values drawn in steps move: their frame handlers repaint when a step is due. A step
    // due a little after the soonest one is drawn in the same wake-up, and the soonest waits
    // for it, as late as no one tells apart in motions of seconds.
    int shared = soonest;
    for (AnimatedValue* v : m_values)
        if (v->m_interval > shared && v->m_interval <= soonest + stepShareMs && v->wantsFrames())
            shared = v->m_interval;
    return shared;
}

void AnimationDriver::kick()
{
    for (AnimatedValue* v : m_values)
        v->followPresence();
    const int interval = wantedInterval();
    if (interval == 0) {
        m_timer.stop(); // what moves has gone out of sight (or rests): no wake-up to find out
        return;
    }
    if (!m_timer.isActive() || m_timer.interval() != interval)
        m_timer.start(interval);
}

void AnimationDriver::tick()
{
    ++m_ticks;
    const double t = now();
    bool anyVisible = false;
    // advance() may retire values; iterate over a copy.
    const auto values = m_values;
    for (AnimatedValue* v : values) {
        v->followPresence();
        const bool visible = v->wantsFrames();
        if (!v->advance(t)) {
            remove(v);
            if (v->m_owner)
                v->m_owner->update(); // the final value, drawn whenever the owner is seen again
            continue;
        }
        if (visible) {
            anyVisible = true;
            v->frame();
        }
    }
    if (!anyVisible)
        m_timer.stop();
    else if (const int interval = wantedInterval(); interval != 0 && interval != m_timer.interval())
        m_timer.start(interval); // a fast value finished; slow ones need fewer wake-ups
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
    if (!AnimationDriver::isOnScreen(m_owner))
        return false;
    if (!m_pausesWhenAway)
        return true;
    const QWindow* window = m_owner->window()->windowHandle();
    return window && window->isActive();
}

double AnimatedValue::elapsedAt(double now) const
{
    return m_pausedAt >= 0 ? m_pausedAt : now - m_start;
}

void AnimatedValue::followPresence()
{
    if (!m_running || !m_driver || (!m_pausesWhenAway && m_pausedAt < 0))
        return;
    const bool away = m_pausesWhenAway && !wantsFrames();
    const double now = m_driver->now();
    if (away && m_pausedAt < 0) {
        m_pausedAt = now - m_start;
    } else if (!away && m_pausedAt >= 0) {
        m_start = now - m_pausedAt;
        m_pausedAt = -1;
    }
}

void AnimatedValue::frame()
{
    if (m_frame)
        m_frame();
    else if (m_owner)
        m_owner->update();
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
    const double p = m_animation.progress(isPaused() ? elapsed : elapsed + seconds);
    return m_from + (m_to - m_from) * p;
}

int AnimatedValue::msUntilStepChange(const std::function<long(double)>& step, int probeMs,
                                     int longestMs) const
{
    probeMs = std::max(1, probeMs);
    if (isPaused() || !m_running || !m_driver)
        return longestMs; // the value stands still
    // The clock is read once: every probe is the same animation a little further on.
    const double elapsed = elapsedAt(m_driver->now());
    const auto at = [&](double seconds) {
        return m_from + (m_to - m_from) * m_animation.progress(elapsed + seconds);
    };
    const long now = step(at(0));
    for (int ms = probeMs; ms < longestMs; ms += probeMs)
        if (step(at(ms / 1000.0)) != now)
            return ms;
    return longestMs;
}

void AnimatedValue::set(double v)
{
    m_from = v;
    m_to = v;
    if (m_running && m_driver)
        m_driver->remove(this);
    m_running = false;
    m_pausedAt = -1;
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
