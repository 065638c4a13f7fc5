#pragma once

#include "core/insights/DeviceHealthSnapshot.h"
#include "core/insights/Recommendation.h"

#include <QObject>

#include <optional>
#include <vector>

namespace varnelle {

// The latest snapshot and full recommendation list the health overview published, for the
// pages that read them (the assistant among them). Every assignment notifies, even of an equal
// value. Values are replaced wholesale and never cleared. Main thread only.
class DeviceHealthSnapshotCache : public QObject {
    Q_OBJECT
public:
    explicit DeviceHealthSnapshotCache(QObject* parent = nullptr);

    const std::optional<DeviceHealthSnapshot>& snapshot() const { return m_snapshot; }
    const std::vector<Recommendation>& recommendations() const { return m_recommendations; }

    void setSnapshot(std::optional<DeviceHealthSnapshot> snapshot);
    void setRecommendations(std::vector<Recommendation> recommendations);

    // The snapshot, then the list: two notifications, in that order.
    void update(DeviceHealthSnapshot snapshot, std::vector<Recommendation> recommendations);

signals:
    void snapshotChanged();
    void recommendationsChanged();

private:
    std::optional<DeviceHealthSnapshot> m_snapshot;
    std::vector<Recommendation> m_recommendations;
};

} // namespace varnelle
