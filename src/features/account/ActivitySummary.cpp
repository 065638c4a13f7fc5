/*
 * Turns a list of activity records and the current time into the sentences, donut segments and
 * tiles of the simple layer. The functions keep no state and take the records in any order.
 * headline and support are handed the total and do not add it up themselves, while segments and
 * tiles walk the records once per known type, so a record without a type counts in the total but
 * appears in neither.
 */
#include "features/account/ActivitySummary.h"

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/DateSkeleton.h"
#include "core/text/HumanScale.h"
#include "core/text/QtStrings.h"
#include "features/account/ActivityFilter.h"

#include <algorithm>

namespace varnelle::ActivitySummary {

namespace {
QString runs(std::size_t n)
{
    return QString::number(n) +
           (n == 1 ? QStringLiteral(" recorded run") : QStringLiteral(" recorded runs"));
}
} // namespace

std::int64_t reclaimed(const std::vector<ActivityEvent>& events)
{
    std::int64_t total = 0;
    for (const ActivityEvent& e : events)
        total = saturatingAdd(total, e.reclaimedBytes);
    return total;
}

QString monthYear(Date date)
{
    return QString::fromStdString(formatDateSkeleton(date, "MMMMy"));
}

// The empty list is tested along with the total, so min_element below has at least one record to
// point to. The earliest record of any kind sets the month, even one that freed nothing.
QString headline(const std::vector<ActivityEvent>& events, std::int64_t total)
{
    if (total < 1 || events.empty())
        return QStringLiteral("Nothing has been reclaimed yet.");
    const auto earliest = std::min_element(
        events.begin(), events.end(),
        [](const ActivityEvent& a, const ActivityEvent& b) { return a.at < b.at; });
    return QStringLiteral("You've reclaimed ") + bytes(total) + QStringLiteral(" since ") +
           monthYear(earliest->at) + QStringLiteral(".");
}

QString support(const std::vector<ActivityEvent>& events, std::int64_t total)
{
    if (total < 1)
        return QStringLiteral("Varnelle has ") + runs(events.size()) +
               QStringLiteral(" on this account. None of them freed space — scans and checks "
                              "only look.");
    return QStringLiteral("That's ") + QString::fromStdString(HumanScale::comparison(total)) +
           QStringLiteral(", across ") + runs(events.size()) +
           QStringLiteral(" on every device you've signed in on.");
}

// The place is counted up for skipped types too: if only the third type freed space, its one
// segment has position 2.
std::vector<Segment> segments(const std::vector<ActivityEvent>& events)
{
    std::vector<Segment> result;
    int position = 0;
    for (const auto& info : kActivityTypes) {
        std::int64_t sum = 0;
        for (const ActivityEvent& e : events)
            if (e.type == info.value)
                sum = saturatingAdd(sum, e.reclaimedBytes);
        if (sum > 0)
            result.push_back({info.value, double(sum), position});
        ++position;
    }
    return result;
}

// Gathers count, bytes and latest time per type first, because a tile's fraction needs the busiest
// count of them all. With counts of 8 and 2 the fractions are 1.0 and 0.25.
std::vector<Tile> tiles(const std::vector<ActivityEvent>& events, Date now)
{
    struct Group {
        ActivityType type;
        int count = 0;
        std::int64_t reclaimed = 0;
        // The lowest date, so the first record's time replaces it.
        Date latest = Date::min();
    };
    std::vector<Group> groups;
    for (const auto& info : kActivityTypes) {
        Group group{info.value};
        for (const ActivityEvent& e : events) {
            if (e.type != info.value)
                continue;
            ++group.count;
            group.reclaimed = saturatingAdd(group.reclaimed, e.reclaimedBytes);
            group.latest = std::max(group.latest, e.at);
        }
        if (group.count > 0)
            groups.push_back(group);
    }
    int busiest = 0;
    for (const Group& g : groups)
        busiest = std::max(busiest, g.count);
    std::vector<Tile> result;
    for (std::size_t p = 0; p < groups.size(); ++p) {
        const Group& g = groups[p];
        Tile tile;
        tile.type = g.type;
        tile.count = g.count;
        tile.fraction = busiest < 1 ? 0.0 : std::clamp(double(g.count) / busiest, 0.0, 1.0);
        tile.fact =
            g.reclaimed > 0 ? bytes(g.reclaimed) : ActivityFilter::relativeTime(g.latest, now);
        tile.hint = QStringLiteral("Opens the Advanced layer filtered to ") + qs(label(g.type)) +
                    QStringLiteral(" runs");
        // Counted among the tiles kept, unlike a segment's position: if the first type has no
        // records, the second type's tile gets 0.
        tile.position = int(p);
        result.push_back(tile);
    }
    return result;
}

} // namespace varnelle::ActivitySummary
