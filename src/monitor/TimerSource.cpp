#include "monitor/TimerSource.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <ctime>

namespace varnelle {

namespace {

class SystemTimerSource final : public TimerSource {
public:
    Duration now() const override
    {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }

    Handle schedule(Duration delay, Duration tolerance, std::function<void()> fire) override
    {
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        // A tolerance of a second or more lets the system batch wake-ups (second granularity).
        timer->setTimerType(tolerance >= std::chrono::seconds(1) ? Qt::VeryCoarseTimer
                                                                 : Qt::PreciseTimer);
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
        timer->setInterval(static_cast<int>(std::clamp<long long>(ms, 0, INT32_MAX)));
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            timer->deleteLater();
            fire();
        });
        timer->start();
        QPointer<QTimer> guard(timer);
        return Handle([guard] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        });
    }
};

} // namespace

TimerSource& TimerSource::system()
{
    static SystemTimerSource source;
    return source;
}

struct SleepFor::State {
    std::coroutine_handle<> handle;
    bool resumed = false;
    bool completed = false;
    TimerSource::Handle timer;
    std::optional<std::stop_callback<std::function<void()>>> onStop;

    void resume(bool fullTime)
    {
        if (resumed)
            return;
        resumed = true;
        completed = fullTime;
        timer.cancel();
        handle.resume();
    }
};

SleepFor::SleepFor(TimerSource& timers, TimerSource::Duration delay, std::stop_token stop)
    : m_timers(timers), m_delay(delay), m_stop(std::move(stop)), m_state(std::make_shared<State>())
{
}

void SleepFor::await_suspend(std::coroutine_handle<> handle)
{
    m_state->handle = handle;
    std::weak_ptr<State> weak = m_state;
    m_state->timer = m_timers.schedule(m_delay, TimerSource::Duration::zero(), [weak] {
        if (auto state = weak.lock())
            state->resume(true);
    });
    if (!m_stop.stop_possible())
        return;
    // The stop may be requested on any thread, or already have been: resume on the main
    // thread's next turn either way, never inside request_stop().
    m_state->onStop.emplace(m_stop, std::function<void()>([weak] {
                                QMetaObject::invokeMethod(
                                    QCoreApplication::instance(),
                                    [weak] {
                                        if (auto state = weak.lock())
                                            state->resume(false);
                                    },
                                    Qt::QueuedConnection);
                            }));
}

bool SleepFor::await_resume() const noexcept
{
    return m_state->completed;
}

} // namespace varnelle
