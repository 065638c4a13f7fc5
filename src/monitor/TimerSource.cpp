/*
 * Runs one-shot timers on the Qt event loop and lets a coroutine sleep on them. A scheduled timer
 * lives in a Qt object that deletes itself after firing, while the returned Handle only holds a
 * guarded pointer with which to cancel it. SleepFor keeps its state in a shared block that the
 * timer and the stop callback reach through weak pointers; whichever arrives first resumes the
 * coroutine, and the other finds nothing left to do.
 */
#include "monitor/TimerSource.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace varnelle {

namespace {

// Timers on the boot-time clock through timerfd: a deadline that passes while the machine is
// suspended fires as soon as it resumes, where a monotonic timer would wait out the time slept
// all over again. Without timerfd, a Qt timer.
class SystemTimerSource final : public TimerSource {
public:
    // Reads the same clock the timerfd is created on; schedule() adds a delay to this value to get
    // its absolute deadline, so the two must match.
    Duration now() const override
    {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }

    // The tolerance matters only to the Qt fallback; the timerfd path asks for the exact deadline.
    Handle schedule(Duration delay, Duration tolerance, std::function<void()> fire) override
    {
        const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            return scheduleQtTimer(delay, tolerance, std::move(fire));
        // An absolute deadline is never zero, which would disarm the timer.
        const auto deadline = now() + std::max(delay, Duration::zero());
        itimerspec when{};
        // Splits the deadline into whole seconds and the rest: 12.25 s becomes 12 and 250000000.
        // The nanosecond part must stay below one second or timerfd_settime rejects it.
        when.it_value.tv_sec =
            static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
        when.it_value.tv_nsec = static_cast<long>((deadline % std::chrono::seconds(1)).count());
        if (::timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0) {
            ::close(fd);
            return scheduleQtTimer(delay, tolerance, std::move(fire));
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        // The notifier owns the descriptor from here on. Tying the close to its destruction covers
        // both firing and cancelling, and closes the descriptor once, after the notifier has
        // stopped watching it.
        QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
        QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                         [notifier, fd, fire = std::move(fire)] {
                             std::uint64_t expirations = 0;
                             [[maybe_unused]] const auto got =
                                 ::read(fd, &expirations, sizeof expirations);
                             // Disabled before the callback runs, so an event loop nested inside
                             // it cannot fire the timer again. Deletion is deferred because this
                             // lambda belongs to a connection of the notifier and is still
                             // running.
                             notifier->setEnabled(false);
                             notifier->deleteLater();
                             fire();
                         });
        // Becomes null once the notifier is deleted, which makes a cancel after that do nothing.
        QPointer<QSocketNotifier> guard(notifier);
        return Handle([guard] {
            if (guard) {
                guard->setEnabled(false);
                guard->deleteLater();
            }
        });
    }

private:
    static Handle scheduleQtTimer(Duration delay, Duration tolerance, std::function<void()> fire)
    {
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        // A tolerance of a second or more lets the system batch wake-ups (second granularity).
        timer->setTimerType(tolerance >= std::chrono::seconds(1) ? Qt::VeryCoarseTimer
                                                                 : Qt::PreciseTimer);
        // Rounds up so that the timer is not set shorter than asked: 1.2 ms becomes 2 ms. The
        // clamp turns a negative delay into 0 and keeps the value within an int.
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
        // The timer and a stop request can both get here; resuming a coroutine handle a second
        // time would be undefined behaviour.
        if (resumed)
            return;
        resumed = true;
        // Must be set before the handle is resumed, because await_resume() reads it at once.
        // Resuming may also destroy the SleepFor, so callers hold a shared pointer to this state
        // across the call.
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
    // A strong pointer in the stop callback would form a cycle, since the state owns that
    // callback. With a weak one, destroying the sleeping coroutine frees the state and cancels its
    // timer.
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
