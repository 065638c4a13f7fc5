/*
 * Holds the last published health values and signals each replacement. Each setter stores before
 * it emits, so a directly connected slot already reads the new value.
 */
#include "core/insights/DeviceHealthSnapshotCache.h"

namespace varnelle {

DeviceHealthSnapshotCache::DeviceHealthSnapshotCache(QObject* parent) : QObject(parent) {}

void DeviceHealthSnapshotCache::setSnapshot(std::optional<DeviceHealthSnapshot> snapshot)
{
    m_snapshot = std::move(snapshot);
    emit snapshotChanged();
}

void DeviceHealthSnapshotCache::setRecommendations(std::vector<Recommendation> recommendations)
{
    m_recommendations = std::move(recommendations);
    emit recommendationsChanged();
}

// During the first signal recommendations() still returns the old list; a reader that needs both
// to match should wait for the second.
void DeviceHealthSnapshotCache::update(DeviceHealthSnapshot snapshot,
                                       std::vector<Recommendation> recommendations)
{
    setSnapshot(std::move(snapshot));
    setRecommendations(std::move(recommendations));
}

} // namespace varnelle
