#pragma once

#include "core/network/NetworkThroughput.h"
#include "monitor/LiveSamples.h"
#include "monitor/SampleRing.h"

#include <QObject>

#include <cstddef>
#include <vector>

namespace varnelle {

// The network page's speed history, on the main thread.
class NetworkRateHistory : public QObject {
    Q_OBJECT
public:
    static constexpr double breakAfter = 30;
    static constexpr std::size_t sparklineBars = 8;

    explicit NetworkRateHistory(QObject* parent = nullptr) : QObject(parent) {}

    const SampleRing<NetworkRateSample>& ring() const { return m_ring; }
    // Appends a measured reading at monotonic time `at`; an unmeasured one is not recorded.
    bool record(const NetworkThroughput& throughput, double at);
    // The newest sparklineBars totals (down + up), oldest first.
    std::vector<std::int64_t> recentTotals() const;

signals:
    void ringChanged();

private:
    SampleRing<NetworkRateSample> m_ring;
};

} // namespace varnelle
