#pragma once

#include "core/base/MonotonicClock.h"

#include <atomic>

namespace varnelle::test {

// A clock that only moves when told to; a wait moves it by the whole wait at once.
class ManualClock final : public MonotonicClock {
public:
    Duration now() const override { return Duration(m_now.load()); }

    bool waitFor(std::condition_variable&, std::unique_lock<std::mutex>&, Duration timeout,
                 const std::function<bool()>& ready) const override
    {
        if (ready())
            return true;
        if (timeout > Duration::zero())
            m_now += timeout.count();
        ++m_waits;
        return ready();
    }

    void advance(Duration by) { m_now += by.count(); }
    int waits() const { return m_waits.load(); }

private:
    mutable std::atomic<Duration::rep> m_now{1'000'000'000};
    mutable std::atomic<int> m_waits{0};
};

} // namespace varnelle::test
