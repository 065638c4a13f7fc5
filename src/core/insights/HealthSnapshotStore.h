#pragma once

#include "core/base/Hashing.h"
#include "core/health/HealthScore.h"
#include "core/health/HealthStatus.h"
#include "core/insights/HistoryList.h"
#include "core/settings/JsonDates.h"

#include <QHashFunctions>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

class UserDefaults;

// The health scores the overview computed, oldest first, kept across launches in the settings
// for the trend cards. A score is kept only when it comes at least `minInterval` after the last
// one; the oldest leave beyond `maxCount`. Main thread only.
class HealthSnapshotStore : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        QUuid id;
        std::int64_t value = 0;
        HealthStatus status = HealthStatus::healthy;
        Date at;

        bool operator==(const Snapshot&) const = default;
    };

    static constexpr std::string_view standardKey = "varnelle.healthSnapshots";
    static constexpr std::size_t standardMaxCount = 400;
    static constexpr std::chrono::seconds standardMinInterval{1'800};

    // Loads the stored history at once. `now` (the system clock when empty) only decides which
    // stored times lie in the future.
    HealthSnapshotStore(std::shared_ptr<UserDefaults> defaults, std::string key,
                        std::size_t maxCount, std::chrono::duration<double> minInterval,
                        std::function<Date()> now = {}, QObject* parent = nullptr);

    const std::vector<Snapshot>& snapshots() const { return m_list.entries(); }

    // Keeps the score unless it comes too soon after the last one (an earlier time is too
    // soon); returns the list after the call.
    const std::vector<Snapshot>& record(const HealthScore& score);

    // Where a stored history that could not be read in full was copied, once it was.
    const std::string& keptAsideKey() const { return m_list.keptAsideKey(); }

signals:
    void snapshotsChanged();

private:
    HistoryList<Snapshot> m_list;
};

// {"id": upper-case UUID, "value", "status": case name, "at": seconds since 2001-01-01 UTC};
// decoding requires every key and throws DecodingError otherwise.
void to_json(nlohmann::json& j, const HealthSnapshotStore::Snapshot& snapshot);
void from_json(const nlohmann::json& j, HealthSnapshotStore::Snapshot& snapshot);

} // namespace varnelle

template <> struct std::hash<varnelle::HealthSnapshotStore::Snapshot> {
    std::size_t operator()(const varnelle::HealthSnapshotStore::Snapshot& s) const noexcept
    {
        std::size_t seed = qHash(s.id);
        varnelle::hashCombine(seed, s.value);
        varnelle::hashCombine(seed, s.status);
        varnelle::hashCombine(seed, s.at);
        return seed;
    }
};
