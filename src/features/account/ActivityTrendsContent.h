#pragma once

#include "core/activity/ActivityEvent.h"
#include "core/insights/ActivityTrendsLogic.h"
#include "core/insights/FreeSpaceSample.h"
#include "core/insights/HealthSnapshotStore.h"
#include "core/settings/Calendar.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace varnelle {

// What the activity trends are made of: the stored history in, every figure and sentence of
// the trend cards out. Free of widgets, so the activity model can hand it on.
struct ActivityTrendsInput {
    std::vector<ActivityEvent> events;                    // any order
    std::vector<HealthSnapshotStore::Snapshot> snapshots; // oldest first
    std::vector<FreeSpaceSample> freeSpace;               // oldest first
};

// Every figure and sentence of the trend cards for one moment, apart from any widget. Cards
// whose condition fails are absent; a chart without data shows its empty state instead.
struct ActivityTrendsContent {
    struct Bar {
        Date day;
        double value = 0;
        bool operator==(const Bar&) const = default;
    };
    struct Line {
        Date at;
        double value = 0;
        bool operator==(const Line&) const = default;
    };

    std::optional<QString> reclaimedDetail; // "<bytes> total"
    std::vector<Bar> reclaimedBars;         // days that reclaimed bytes
    std::optional<QString> runsDetail;      // "4 in the last 30 days"
    std::vector<Bar> runBars;
    std::optional<QString> healthDetail; // "Now 82"
    std::vector<Line> healthLine;        // the windowed snapshots; charted from two

    struct FreeSpace {
        QString detail; // "<bytes> free now"
        QString accessibility;
        std::vector<Line> line;
        double top = 0;                 // the largest disk size among the windowed samples
        std::optional<QString> caption; // the forecast over every sample
    };
    std::optional<FreeSpace> freeSpace;
    std::optional<ActivityTrendsLogic::WeekComparison> comparison;
    std::optional<QString> insight;

    static ActivityTrendsContent make(const ActivityTrendsInput& input, Date now,
                                      const Calendar& calendar);
    // "0 runs", "1 run", "2 runs".
    static QString runCount(int runs);
};

} // namespace varnelle
