#pragma once

#include "core/vitals/MemoryWarning.h"
#include "core/vitals/SystemVitals.h"
#include "monitor/LiveSamples.h"
#include "monitor/SampleRing.h"

#include <QObject>

#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// What the windows and their pages see of the application's background memory watch: its
// warning, the live histories it keeps, and its switch. The application hands every window
// the one watch it runs; a test hands its own. Main thread only.
class MemoryWatching : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view enabledKey = "varnelle.memoryWatch.enabled";
    static constexpr std::string_view pendingFocusKey = "varnelle.performance.focusApp";

    using QObject::QObject;

    virtual const std::optional<MemoryWarning>& warning() const = 0;
    virtual bool isMeasuring() const = 0;
    virtual const std::optional<std::string>& lastDeliveryError() const = 0;
    virtual const SampleRing<VitalsSample>& vitalsHistory() const = 0;
    virtual const SampleRing<NetworkRateSample>& networkHistory() const = 0;
    virtual const SampleRing<DiskIOSample>& diskHistory() const = 0;
    virtual bool diskReadable() const = 0;

    // The switch was turned (stored under enabledKey by whoever turned it).
    virtual void enabledChanged(bool enabled) = 0;
    // A vitals reading taken elsewhere (the performance page's own sampling) joins the shared
    // history; `at` is in monotonic seconds, the stamp of every live history.
    virtual void recordVitals(const SystemVitals& vitals, double at, bool cpuMeasured) = 0;

    // Set by the performance page while it appends its own vitals samples.
    bool pageIsFeedingHistory = false;

signals:
    void warningChanged();
    void runningChanged();
    void measuringChanged();
    void lastDeliveryErrorChanged();
    void historiesChanged();
};

} // namespace varnelle
