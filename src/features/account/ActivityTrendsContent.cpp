/*
 * Works out the figures and sentences of the trend cards from the stored history, with no widget
 * involved. One window, taken from now and the calendar, limits the charts, while the newest
 * values, the forecast, the week comparison and the insight are worked out from the full history.
 */
#include "features/account/ActivityTrendsContent.h"

#include "core/base/Saturating.h"
#include "core/insights/FreeSpaceTrend.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/QtStrings.h"

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

namespace T = ActivityTrendsLogic;

} // namespace

QString ActivityTrendsContent::runCount(int runs)
{
    return QString::number(runs) + (runs == 1 ? QStringLiteral(" run") : QStringLiteral(" runs"));
}

ActivityTrendsContent ActivityTrendsContent::make(const ActivityTrendsInput& input, Date now,
                                                  const Calendar& calendar)
{
    ActivityTrendsContent out;
    const Date start = T::windowStart(T::windowDays, now, calendar);
    const std::vector<ActivityEvent> windowed =
        T::windowedEvents(input.events, T::windowDays, now, calendar);
    std::int64_t total = 0;
    for (const ActivityEvent& e : windowed)
        total = saturatingAdd(total, T::clampedReclaimed(e));
    if (total >= 1)
        out.reclaimedDetail = bytes(total) + QStringLiteral(" total");
    // Reclaimed bars leave out days without bytes, so that list is empty when nothing was freed;
    // runBars takes every bucket dailyBuckets returns.
    for (const T::DayBucket& b : T::dailyBuckets(input.events, T::windowDays, now, calendar)) {
        if (b.reclaimed > 0)
            out.reclaimedBars.push_back({b.id, double(b.reclaimed)});
        out.runBars.push_back({b.id, double(b.runs)});
    }
    if (!windowed.empty())
        out.runsDetail = QString::number(windowed.size()) + QStringLiteral(" in the last ") +
                         QString::number(T::windowDays) + QStringLiteral(" days");

    // Snapshots come oldest first, so the last is the newest; it is shown even when it is older
    // than the window and healthLine stays empty.
    if (!input.snapshots.empty())
        out.healthDetail = QStringLiteral("Now ") + QString::number(input.snapshots.back().value);
    for (const HealthSnapshotStore::Snapshot& s : input.snapshots)
        if (s.at >= start)
            out.healthLine.push_back({s.at, double(s.value)});

    // Pointers into input.freeSpace, which stays untouched while they are in use.
    std::vector<const FreeSpaceSample*> free;
    for (const FreeSpaceSample& s : input.freeSpace)
        if (s.at >= start)
            free.push_back(&s);
    // Two samples in the window make a line; they also prove that the full list is not empty, so
    // back() below is valid.
    if (free.size() >= 2) {
        FreeSpace card;
        const QString latest = bytes(input.freeSpace.back().freeBytes);
        card.detail = latest + QStringLiteral(" free now");
        card.accessibility =
            QStringLiteral("Free disk space over time. ") + latest + QStringLiteral(" free now.");
        for (const FreeSpaceSample* s : free) {
            card.line.push_back({s->at, double(s->freeBytes)});
            // The largest size wins: if the disk went from 250 GB to 500 GB within the window, the
            // top is 500 GB.
            card.top = std::max(card.top, double(s->totalBytes));
        }
        if (auto caption = FreeSpaceTrend::caption(input.freeSpace, now))
            card.caption = QString::fromStdString(*caption);
        out.freeSpace = std::move(card);
    }
    out.comparison = T::weekComparison(input.events, now, calendar);
    if (auto sentence = T::personalizedInsight(input.events, now, calendar))
        out.insight = QString::fromStdString(*sentence);
    return out;
}

} // namespace varnelle
