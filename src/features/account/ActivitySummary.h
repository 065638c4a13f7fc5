#pragma once

#include "core/activity/ActivityEvent.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace varnelle::ActivitySummary {

// The simple layer of the activity page, as words and numbers, apart from any widget.

// The sum of every record's reclaimed bytes, records without a type included; saturating.
std::int64_t reclaimed(const std::vector<ActivityEvent>& events);

// "Nothing has been reclaimed yet." or "You've reclaimed <bytes> since <month year>."
QString headline(const std::vector<ActivityEvent>& events, std::int64_t reclaimed);
// The sentence under the headline: how many runs, and what the space compares to.
QString support(const std::vector<ActivityEvent>& events, std::int64_t reclaimed);
// The month and year of `date` in the person's zone ("March 2026").
QString monthYear(Date date);

// One donut segment per type that reclaimed bytes; `position` is the type's place among the
// four types, which picks its colour whether or not earlier types have a segment.
struct Segment {
    ActivityType type;
    double value = 0;
    int position = 0;
};
std::vector<Segment> segments(const std::vector<ActivityEvent>& events);

// One tile per type that has records, in the types' order; `position` is the tile's place
// among the tiles, which picks its colour.
struct Tile {
    ActivityType type;
    int count = 0;
    double fraction = 0; // count / the busiest type's count
    QString fact;        // the bytes reclaimed, else when the latest ran
    QString hint;
    int position = 0;
};
std::vector<Tile> tiles(const std::vector<ActivityEvent>& events, Date now);

// The history card's chapter, which a tile scrolls to.
inline const QString historyChapter = QStringLiteral("activity.history");

} // namespace varnelle::ActivitySummary
