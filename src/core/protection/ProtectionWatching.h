#pragma once

#include "core/health/HealthScore.h"
#include "core/health/MeasuredScore.h"

#include <optional>

namespace varnelle {

// The background protection watch, as screens and the menu bar extra reach it.
class ProtectionWatching {
public:
    virtual ~ProtectionWatching() = default;

    virtual bool isProtectionWatchEnabled() const = 0;
    // Stores the switch and starts or stops the watch. Main thread.
    virtual void setProtectionWatchEnabled(bool on) = 0;
    virtual std::optional<MeasuredScore> lastMeasuredScore() const = 0;
    // Records a score measured elsewhere as the last measurement and announces it; never
    // notifies.
    virtual void publish(const HealthScore& score) = 0;
    // Whether desktop notifications can be shown. May wait briefly for the session bus.
    virtual bool notificationsAuthorized() = 0;
};

} // namespace varnelle
