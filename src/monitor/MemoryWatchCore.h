#pragma once

#include "core/process/AppMemoryTrend.h"
#include "core/process/AppProcessGroup.h"
#include "core/settings/JsonDates.h"
#include "core/vitals/MemoryReading.h"
#include "core/vitals/MemoryWarning.h"
#include "core/vitals/SystemVitals.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// The decision state of the memory watch: ten minutes of readings, a three-minute memory trail
// per application group, and the key of the warning last announced, so a warning is announced
// once until a step passes without one. Reads no clock; the caller passes the time.
class MemoryWatchCore {
public:
    struct TrailSample {
        Date at;
        std::int64_t bytes = 0;

        bool operator==(const TrailSample&) const = default;
    };

    struct GroupSeen {
        std::string name;
        std::int64_t bytes = 0;

        bool operator==(const GroupSeen&) const = default;
    };

    struct Outcome {
        std::optional<MemoryWarning> warning;
        bool shouldNotify = false;
        // The group the warning names, for the performance page to bring forward.
        std::optional<std::string> focusGroupID;

        bool operator==(const Outcome&) const = default;
    };

    static constexpr double trendWindow = 180;
    static constexpr double minimumTrendSpan = 60;

    // `groups` only when the caller swept the application groups this time.
    Outcome step(const SystemVitals& vitals,
                 const std::optional<std::vector<AppProcessGroup>>& groups, Date now);
    // The same with groups swept this time, without copying them into an optional.
    Outcome step(const SystemVitals& vitals, const std::vector<AppProcessGroup>& groups, Date now);
    void reset();

    const std::vector<MemoryReading>& history() const { return m_history; }
    const std::optional<std::string>& alertedKey() const { return m_alertedKey; }
    const std::map<std::string, std::vector<TrailSample>>& trail() const { return m_trail; }
    const std::map<std::string, GroupSeen>& lastGroups() const { return m_lastGroups; }

private:
    Outcome stepWith(const SystemVitals& vitals, const std::vector<AppProcessGroup>* groups,
                     Date now);
    void record(const std::vector<AppProcessGroup>& groups, Date now);
    std::vector<AppMemoryTrend> trends() const;

    std::vector<MemoryReading> m_history;
    std::optional<std::string> m_alertedKey;
    std::map<std::string, std::vector<TrailSample>> m_trail;
    std::map<std::string, GroupSeen> m_lastGroups;
};

} // namespace varnelle
