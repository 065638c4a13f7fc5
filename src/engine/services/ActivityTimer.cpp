#include "engine/services/ActivityTimer.h"

#include <algorithm>

namespace varnelle {

QtActivityTimer::QtActivityTimer()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (auto fire = m_fire)
            fire();
    });
}

void QtActivityTimer::arm(std::chrono::milliseconds delay, std::function<void()> fire)
{
    m_fire = std::move(fire);
    // QTimer takes an int of milliseconds; six hours fit, longer waits are re-armed on firing.
    const auto capped =
        std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, 24 * 3'600'000);
    m_timer.start(static_cast<int>(capped));
}

void QtActivityTimer::disarm()
{
    m_timer.stop();
    m_fire = {};
}

} // namespace varnelle
