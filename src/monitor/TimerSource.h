#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace varnelle {

// Main-thread timers on a monotonic clock, replaceable in tests so no schedule, watch loop or
// verification window ever makes a test wait.
class TimerSource {
public:
    using Duration = std::chrono::nanoseconds;

    // A scheduled timer; destroying or cancelling it means it never fires.
    class Handle {
    public:
        Handle() = default;
        explicit Handle(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
        Handle(Handle&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
        Handle& operator=(Handle&& other) noexcept
        {
            if (this != &other) {
                cancel();
                m_cancel = std::exchange(other.m_cancel, {});
            }
            return *this;
        }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() { cancel(); }

        void cancel()
        {
            if (auto cancel = std::exchange(m_cancel, {}))
                cancel();
        }
        bool isActive() const { return static_cast<bool>(m_cancel); }

    private:
        std::function<void()> m_cancel;
    };

    virtual ~TimerSource() = default;

    // Time since an arbitrary fixed point; keeps counting while the machine sleeps.
    virtual Duration now() const = 0;

    // Calls `fire` once, on the thread that scheduled it (the main thread), `delay` from now or
    // up to `tolerance` later, whichever suits the system.
    virtual Handle schedule(Duration delay, Duration tolerance, std::function<void()> fire) = 0;

    // CLOCK_BOOTTIME and Qt timers.
    static TimerSource& system();
};

// Suspends the calling coroutine for `delay` on `timers`. Resumes with true when the time
// passed, false when `stop` was requested first (then early, on the main thread's next turn).
class SleepFor {
public:
    SleepFor(TimerSource& timers, TimerSource::Duration delay, std::stop_token stop = {});

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept;

private:
    struct State;

    TimerSource& m_timers;
    TimerSource::Duration m_delay;
    std::stop_token m_stop;
    std::shared_ptr<State> m_state;
};

} // namespace varnelle
