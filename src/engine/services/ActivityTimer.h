#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace varnelle {

// A one-shot timer behind a small interface, so the protection watch's schedule can be driven
// by a test clock. Armed and fired on the thread it belongs to.
class ActivityTimer {
public:
    virtual ~ActivityTimer() = default;
    // Replaces any armed shot.
    virtual void arm(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void disarm() = 0;
};

// The real timer: a coarse QTimer, so the system may fold the wake-up into others.
class QtActivityTimer : public ActivityTimer {
public:
    QtActivityTimer();
    void arm(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void disarm() override;

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace varnelle
