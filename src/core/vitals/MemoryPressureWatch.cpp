/*
 * Judges a history of memory readings and the growth of single apps, and words at most one
 * warning. evaluate() picks the app to name, then tries sustained pressure, swap growth and app
 * growth in that order, and the first that holds wins. Nothing is stored here: the caller passes
 * in the history and the time. The caller also keeps the last key, which shouldNotify() compares
 * and nextAlertedKey() replaces.
 */
#include "core/vitals/MemoryPressureWatch.h"

#include "core/base/Saturating.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"

namespace varnelle::MemoryPressureWatch {

namespace {

// Negative for a reading dated after now, which therefore passes every "too old" test below.
double ageSeconds(const MemoryReading& reading, Date now)
{
    return std::chrono::duration<double>(now - reading.at).count();
}

std::string device()
{
    return std::string(AppConfig::deviceNoun);
}

} // namespace

std::vector<MemoryReading> trimmed(const std::vector<MemoryReading>& history, Date now)
{
    std::vector<MemoryReading> out;
    for (const auto& reading : history)
        if (ageSeconds(reading, now) <= historySeconds)
            out.push_back(reading);
    return out;
}

std::optional<MemoryPressure> sustainedPressure(const std::vector<MemoryReading>& history, Date now)
{
    if (history.empty())
        return std::nullopt;
    // The newest reading must itself show pressure and be at most 30 seconds old; otherwise the
    // run has ended or can't be vouched for.
    const auto& newest = history.back();
    if (newest.pressure == MemoryPressure::normal || ageSeconds(newest, now) > stalenessSeconds)
        return std::nullopt;
    Date runStart = newest.at;
    bool critical = false;
    // Walks back from the newest reading to the first normal one. Warnings at 0 and 120 seconds
    // with a critical reading at 60 make a run of 120 seconds, which is just long enough and
    // counts as critical, since one critical reading raises the whole run.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->pressure == MemoryPressure::normal)
            break;
        runStart = it->at;
        critical = critical || it->pressure == MemoryPressure::critical;
    }
    // Measured between readings, not up to now, so a single reading has length 0 and never
    // qualifies.
    if (std::chrono::duration<double>(newest.at - runStart).count() < sustainedSeconds)
        return std::nullopt;
    return critical ? MemoryPressure::critical : MemoryPressure::warning;
}

std::optional<std::int64_t> swapGrowth(const std::vector<MemoryReading>& history, Date now)
{
    const MemoryReading* first = nullptr;
    const MemoryReading* last = nullptr;
    for (const auto& reading : history) {
        // Readings without a swap figure are passed over rather than taken as zero, which would
        // look like a jump at the next figure.
        if (ageSeconds(reading, now) > swapWindowSeconds || !reading.swapUsedBytes)
            continue;
        if (!first)
            first = &reading;
        last = &reading;
    }
    // Refuses a window with no figure, with only one (first and last are then the same reading),
    // or with no time between them.
    if (!first || !(first->at < last->at))
        return std::nullopt;
    const auto growth = saturatingSub(*last->swapUsedBytes, *first->swapUsedBytes);
    // Shrinking swap gives a negative difference and ends here too.
    if (growth < swapGrowthBytes)
        return std::nullopt;
    return growth;
}

bool isGrowingFast(const AppMemoryTrend& trend)
{
    const auto growth = trend.growthBytes();
    // "Not greater than 0" also refuses a NaN duration.
    if (!(trend.seconds > 0) || growth <= 0)
        return false;
    if (growth >= appGrowthBytes)
        return true;
    // Smaller growth counts only if it is also large for the app: 300 MiB at a fraction of 0.6
    // passes, while 100 MiB at the same fraction stays under the floor. A start of 0 bytes has no
    // meaningful fraction, so such an app must reach the full 1 GiB.
    return trend.fromBytes > 0 && growth >= appGrowthFloorBytes &&
           trend.growthFraction() >= appGrowthFraction;
}

std::optional<MemoryWarning> evaluate(const std::vector<MemoryReading>& history,
                                      const std::vector<AppMemoryTrend>& trends,
                                      const std::optional<std::string>& heaviestApp, Date now)
{
    const AppMemoryTrend* fastest = nullptr;
    // The strict comparison keeps the earlier trend when two grew equally.
    for (const auto& trend : trends)
        if (isGrowingFast(trend) && (!fastest || trend.growthBytes() > fastest->growthBytes()))
            fastest = &trend;
    // An app that is growing fast is named ahead of the heaviest one; with neither, the texts
    // leave the app out.
    const std::optional<std::string> named =
        fastest ? std::optional<std::string>(fastest->appName) : heaviestApp;
    // The swap and app warnings carry the latest level as it stands, even when it is normal or the
    // reading is old.
    const auto newestPressure = history.empty() ? MemoryPressure::normal : history.back().pressure;

    if (const auto level = sustainedPressure(history, now)) {
        MemoryWarning w;
        w.concern = MemoryConcern::sustainedPressure;
        w.pressure = *level;
        w.appName = named;
        w.title = *level == MemoryPressure::critical
                      ? "Your " + device() + " is about to run out of memory"
                      : "Your " + device() + " is running low on memory";
        const std::string lead =
            "Linux has been squeezing apps for memory for the last few minutes. ";
        w.body =
            named ? lead + *named +
                        " is holding the most \u2014 closing it now is the quickest way to get "
                        "ahead of it."
                  : lead + "Closing an app you're not using now is the quickest way to get ahead "
                           "of it.";
        return w;
    }
    if (const auto growth = swapGrowth(history, now)) {
        MemoryWarning w;
        w.concern = MemoryConcern::swapGrowth;
        w.pressure = newestPressure;
        w.appName = named;
        w.title = "Your " + device() + " is writing memory to disk";
        w.body = "It has moved " + formattedBytes(*growth) +
                 " of memory onto the disk in the last two minutes, which is what makes a " +
                 device() + " feel slow.";
        if (named)
            w.body += " " + *named + " is holding the most.";
        return w;
    }
    if (fastest) {
        MemoryWarning w;
        w.concern = MemoryConcern::appGrowth;
        w.pressure = newestPressure;
        w.appName = fastest->appName;
        w.title = fastest->appName + " is using more and more memory";
        w.body = "It has grown by " + formattedBytes(fastest->growthBytes()) +
                 " in the last couple of minutes. If it keeps going, Linux will start slowing "
                 "everything else down.";
        return w;
    }
    return std::nullopt;
}

bool shouldNotify(const std::optional<std::string>& previousKey,
                  const std::optional<MemoryWarning>& current)
{
    if (!current)
        return false;
    // Keys hold the concern and the app, so a rise from warning to critical with the same app is
    // not announced again.
    return !previousKey || *previousKey != current->key();
}

std::optional<std::string> nextAlertedKey(const std::optional<MemoryWarning>& current)
{
    // Clearing the key lets the same warning be announced again once it has gone away and come
    // back.
    if (!current)
        return std::nullopt;
    return current->key();
}

} // namespace varnelle::MemoryPressureWatch
