#pragma once

#include "monitor/TimerSource.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace varnelle::test {

// Timers on a clock that only moves when told to. advance() fires what falls due, in order.
// In auto mode every timer fires on the event loop's next turn, the clock jumping to its due
// time first, so a coroutine waiting out a window finishes at once under QCoro::waitFor.
class FakeTimers final : public TimerSource {
public:
    struct Pending {
        Duration due;
        std::uint64_t order;
        Duration tolerance;
        std::function<void()> fire;
        std::shared_ptr<bool> alive;
    };

    Duration now() const override { return m_now; }

    Handle schedule(Duration delay, Duration tolerance, std::function<void()> fire) override
    {
        auto alive = std::make_shared<bool>(true);
        m_pending.push_back({m_now + std::max(delay, Duration::zero()), m_next++, tolerance,
                             std::move(fire), alive});
        m_delays.push_back(delay);
        m_tolerances.push_back(tolerance);
        if (m_auto) {
            const auto order = m_next - 1;
            QTimer::singleShot(0, QCoreApplication::instance(), [this, order] { fireUpTo(order); });
        }
        return Handle([alive] { *alive = false; });
    }

    // Moves the clock forward, firing every timer that falls due on the way.
    void advance(Duration by)
    {
        const Duration target = m_now + by;
        while (fireNext(target)) {
        }
        m_now = std::max(m_now, target);
    }

    void setAuto(bool automatic) { m_auto = automatic; }
    // Called with the new time just before an automatic timer fires.
    void setBeforeFire(std::function<void(Duration)> hook) { m_beforeFire = std::move(hook); }

    int activeCount() const
    {
        return static_cast<int>(std::count_if(m_pending.begin(), m_pending.end(),
                                              [](const Pending& p) { return *p.alive; }));
    }
    const std::vector<Duration>& delays() const { return m_delays; }
    const std::vector<Duration>& tolerances() const { return m_tolerances; }

private:
    // Auto mode: the clock jumps to this timer's due time, firing it and all due before it.
    void fireUpTo(std::uint64_t order)
    {
        const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                     [order](const Pending& p) { return p.order == order; });
        if (it == m_pending.end() || !*it->alive)
            return;
        const Duration due = it->due;
        while (fireNext(due)) {
        }
    }

    // Fires the earliest live timer due by `limit`; false when there is none.
    bool fireNext(Duration limit = Duration::max())
    {
        std::erase_if(m_pending, [](const Pending& p) { return !*p.alive; });
        auto it =
            std::min_element(m_pending.begin(), m_pending.end(), [](const auto& a, const auto& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (it == m_pending.end() || it->due > limit)
            return false;
        Pending timer = std::move(*it);
        m_pending.erase(it);
        m_now = std::max(m_now, timer.due);
        if (m_auto && m_beforeFire)
            m_beforeFire(m_now);
        if (*timer.alive) {
            *timer.alive = false;
            timer.fire();
        }
        return true;
    }

    Duration m_now = std::chrono::hours(1);
    std::uint64_t m_next = 0;
    bool m_auto = false;
    std::function<void(Duration)> m_beforeFire;
    std::vector<Pending> m_pending;
    std::vector<Duration> m_delays;
    std::vector<Duration> m_tolerances;
};

} // namespace varnelle::test
