/*
 * Turns system vitals, process groups and startup findings into the wording, colours, bar
 * fractions and counts that the page draws. The functions keep no state: each result is worked out
 * afresh from the arguments, so a caller asks again after every new sample. The simple layer gets
 * a headline, a supporting paragraph, a ring and tiles; the advanced one gets filters, a count
 * line and two rows of figures. A reading that is absent becomes a placeholder text, an empty bar
 * or a tile left out, so that it can't be mistaken for a measured zero.
 */
#include "features/performance/PerformancePresentation.h"

#include "core/base/Saturating.h"
#include "core/scan/StartupItemCount.h"
#include "features/performance/PerformanceModel.h"
#include "features/performance/PerformanceText.h"
#include "ui/controls/AccentProgressBar.h"

#include <algorithm>
#include <cmath>

namespace varnelle {

using namespace PerformanceText;

namespace StartupItemsPresentation {

QString tileFact(std::int64_t manageable)
{
    // Zero gets a general phrase in place of "0 can be disabled"; a count of 3 reads "3 can be
    // disabled".
    if (manageable == 0)
        return QStringLiteral("login & background");
    return QString::number(manageable) + QStringLiteral(" can be disabled");
}

bool showsDisableButton(const std::vector<ScanItem>& items)
{
    // One removable item is enough. An empty list gives false, so the button is not offered when
    // there is nothing to act on.
    return std::any_of(items.begin(), items.end(),
                       [](const ScanItem& item) { return item.isRemovable; });
}

} // namespace StartupItemsPresentation

namespace PerformancePresentation {

namespace {

QString pressureLabel(MemoryPressure pressure)
{
    return qs(std::string(label(pressure)));
}

// A share drawn as a bar; a total below one gives an empty bar.
double share(double part, double whole)
{
    // The test also keeps zero and negative totals out of the division. The quotient itself is not
    // capped: 4 of 16 gives 0.25, but 6 of 4 gives 1.5, which is why vitalsFigures passes it
    // through meterFill.
    return whole < 1 ? 0 : part / whole;
}

const SectionFindingsModel::Results* results(const SectionFindingsModel::Phase* phase)
{
    // A missing phase and a phase in some other state both give null, so callers need one test.
    // The pointer leads into the phase itself and is good only while that phase lives and still
    // holds its results.
    return phase ? std::get_if<SectionFindingsModel::Results>(phase) : nullptr;
}

} // namespace

QColor pressureColor(MemoryPressure pressure, const ThemeColors& colors)
{
    // There is no default label, so a compiler with switch warnings on can point out an enumerator
    // added later. Until it gets a case, such a value takes the normal colour below the switch.
    switch (pressure) {
    case MemoryPressure::normal:
        return colors.success;
    case MemoryPressure::warning:
        return colors.warn;
    case MemoryPressure::critical:
        return colors.live;
    }
    return colors.success;
}

QColor severityColor(LoadSeverity severity, const ThemeColors& colors)
{
    switch (severity) {
    case LoadSeverity::normal:
        return colors.success;
    case LoadSeverity::elevated:
        return colors.info;
    case LoadSeverity::high:
        return colors.warn;
    case LoadSeverity::critical:
        return colors.live;
    }
    return colors.success;
}

QString simpleHeadline(const std::optional<SystemVitals>& vitals)
{
    // No vitals means that no sample has arrived yet, which is worded as reading in progress and
    // not as a state of the memory.
    if (!vitals)
        return QStringLiteral("Reading this computer's vitals…");
    switch (vitals->memoryPressure) {
    case MemoryPressure::normal:
        return QStringLiteral("Your computer has room to breathe.");
    case MemoryPressure::warning:
        return QStringLiteral("Linux is asking apps for memory back.");
    case MemoryPressure::critical:
        return QStringLiteral("Your computer is out of memory headroom.");
    }
    return {};
}

const AppProcessGroup* heaviestGroup(const std::vector<AppProcessGroup>& groups)
{
    // Gives null for an empty list, otherwise a pointer into the caller's vector that must not
    // outlive it. The comparison is strict, so the first of equals wins: with 300, 500 and 500
    // bytes the second group is returned.
    const AppProcessGroup* heaviest = nullptr;
    for (const auto& group : groups)
        if (!heaviest || group.memoryBytes > heaviest->memoryBytes)
            heaviest = &group;
    return heaviest;
}

QString simpleSupport(const std::optional<SystemVitals>& vitals,
                      const std::vector<AppProcessGroup>& groups)
{
    if (!vitals)
        return QStringLiteral("Live CPU and memory come straight from Linux, sampled every two "
                              "seconds. Nothing here is estimated.");
    QString text = bytes(vitals->memoryUsedBytes) + QStringLiteral(" of ") +
                   bytes(vitals->memoryTotalBytes) +
                   QStringLiteral(" is in use — normal on Linux, which keeps memory busy rather "
                                  "than idle. What matters is the pressure, and right now it is ") +
                   pressureLabel(vitals->memoryPressure).toLower() + QStringLiteral(".");
    // The sentence about the heaviest app is left out while there are no groups, since the pointer
    // is then null.
    if (const auto* heaviest = heaviestGroup(groups)) {
        // The count picks the ending: 1 gives "across 1 process" and 3 gives "across 3 processes".
        const int count = heaviest->totalProcessCount;
        text += QStringLiteral(" ") + qs(heaviest->appName) +
                QStringLiteral(" is holding the most, across ") + QString::number(count) +
                QStringLiteral(" process") + (count == 1 ? QString() : QStringLiteral("es")) +
                QStringLiteral(".");
    }
    // This sentence is added even without a figure, because the value is optional and a missing
    // one reads "Measuring…" where zero would claim a result.
    text += QStringLiteral(" Compressed memory: ") +
            (vitals->memoryCompressedBytes ? bytes(*vitals->memoryCompressedBytes)
                                           : QStringLiteral("Measuring…")) +
            QStringLiteral(".");
    // Swap is mentioned only when its total is known and at least one byte, so a machine without
    // swap gets no sentence. The used amount is a separate optional and may still be measuring
    // when the total is known.
    if (vitals->swapTotalBytes && *vitals->swapTotalBytes >= 1)
        text +=
            QStringLiteral(" Swap in use: ") +
            (vitals->swapUsedBytes ? bytes(*vitals->swapUsedBytes) : QStringLiteral("Measuring…")) +
            QStringLiteral(" of ") + bytes(*vitals->swapTotalBytes) + QStringLiteral(".");
    return text;
}

std::optional<LoadSeverity> loadSeverity(const std::optional<SystemVitals>& vitals)
{
    if (!vitals)
        return std::nullopt;
    // An unmeasured CPU is passed as no value, not as cpuUsage, so a number that was never sampled
    // can't weigh on the severity. Memory pressure is then the only reading handed over.
    return currentLoadSeverity(vitals->memoryPressure, vitals->cpuMeasured
                                                           ? std::optional(vitals->cpuUsage)
                                                           : std::nullopt);
}

QString loadBadgeText(LoadSeverity severity)
{
    return QStringLiteral("Load: ") + qs(std::string(label(severity)));
}

QString loadBadgeSpoken(LoadSeverity severity)
{
    return QStringLiteral("Load severity: ") + qs(std::string(label(severity)));
}

MemoryRing memoryRing(const std::optional<SystemVitals>& vitals, const ThemeColors& colors)
{
    if (!vitals)
        return {0, colors.muted, QStringLiteral("Measuring…")};
    const auto pressure = vitals->memoryPressure;
    // The ring shows a fixed step for each pressure level, not a measured proportion, and it
    // empties as pressure rises: full for normal, half for warning and 0.18 for critical.
    const double fraction = pressure == MemoryPressure::normal    ? 1.0
                            : pressure == MemoryPressure::warning ? 0.5
                                                                  : 0.18;
    return {fraction, pressureColor(pressure, colors), pressureLabel(pressure)};
}

bool showsAppCards(bool cardsEmpty, bool hasLoaded)
{
    // Before the first load the area stays even with no cards, so it doesn't vanish while data is
    // on its way. It is hidden only once loading is done and there is still nothing to show.
    return !cardsEmpty || !hasLoaded;
}

std::vector<ChapterTileContent> simpleTiles(const std::optional<SystemVitals>& vitals,
                                            const std::vector<AppProcessGroup>& groups,
                                            const SectionFindingsModel::Phase* loginPhase,
                                            const ThemeColors& colors,
                                            const std::function<void(const QString&)>& open)
{
    // Tiles are appended in a fixed order, memory, CPU, apps, startup, and each source that is
    // missing simply drops its own. The result can therefore be empty.
    std::vector<ChapterTileContent> tiles;
    const auto opener = [&open](const QString& chapter) {
        // The inner lambda copies both the callback and the chapter, because it is kept in the
        // tile and called after this function has returned. The reference held by the outer one
        // would be dangling by then. An empty callback makes the click do nothing.
        return [open, chapter] {
            if (open)
                open(chapter);
        };
    };
    if (vitals) {
        tiles.emplace_back(QStringLiteral("performance.memory"), QStringLiteral("Memory"),
                           bytes(vitals->memoryUsedBytes),
                           share(static_cast<double>(vitals->memoryUsedBytes),
                                 static_cast<double>(vitals->memoryTotalBytes)),
                           QStringLiteral("pressure: ") +
                               pressureLabel(vitals->memoryPressure).toLower(),
                           pressureColor(vitals->memoryPressure, colors), std::nullopt,
                           opener(PerformanceChapter::vitals));
        // One value feeds both the text and the bar, so the two agree: 0.427 prints as "43%" and
        // fills the bar to 0.427. Until the CPU has been measured the tile reads "Measuring…" over
        // an empty bar.
        const double cpu = finiteOrZero(vitals->cpuUsage);
        tiles.emplace_back(QStringLiteral("performance.cpu"), QStringLiteral("CPU"),
                           vitals->cpuMeasured ? QString::asprintf("%.0f%%", cpu * 100)
                                               : QStringLiteral("Measuring…"),
                           vitals->cpuMeasured ? cpu : 0.0,
                           QString::number(vitals->coreCount) + QStringLiteral(" cores"),
                           colors.info, std::nullopt, opener(PerformanceChapter::vitals));
    }
    // This test is what allows the block to divide by the number of groups and to dereference
    // heaviestGroup without a check of its own.
    if (!groups.empty()) {
        // An application is one installed as such, or any program with a window on screen.
        const auto named = std::count_if(groups.begin(), groups.end(), [](const auto& group) {
            return group.bundleID || !group.isBackgroundOnly();
        });
        // Whatever is not counted as an application is reported as background: with 12 groups of
        // which 5 are named, the tile shows 5, a bar at about 0.42 and "plus 7 system background
        // items".
        const auto others = static_cast<std::int64_t>(groups.size()) - named;
        tiles.emplace_back(QStringLiteral("performance.apps"), QStringLiteral("Apps running"),
                           QString::number(named),
                           static_cast<double>(named) / static_cast<double>(groups.size()),
                           others == 0 ? QStringLiteral("all yours")
                                       : QStringLiteral("plus ") + QString::number(others) +
                                             QStringLiteral(" system background items"),
                           colors.warn,
                           QStringLiteral("Heaviest: ") + qs(heaviestGroup(groups)->appName) +
                               QStringLiteral(". Opens the Advanced layer at the process tree."),
                           opener(PerformanceChapter::processes));
    }
    if (const auto* found = results(loginPhase)) {
        // The startup items every page counts: the application's own entry only while it
        // opens at login.
        const std::int64_t items = startupItemCount(found->categories);
        // Removable items are summed over every category. With 6 of 8 the bar stands at 0.75 and
        // the fact reads "6 can be disabled"; with no items, share returns an empty bar and avoids
        // dividing by zero.
        std::int64_t removable = 0;
        for (const auto& category : found->categories)
            removable += std::count_if(category.items.begin(), category.items.end(),
                                       [](const ScanItem& item) { return item.isRemovable; });
        tiles.emplace_back(QStringLiteral("performance.startup"), QStringLiteral("Startup items"),
                           QString::number(items),
                           share(static_cast<double>(removable), static_cast<double>(items)),
                           StartupItemsPresentation::tileFact(removable), colors.accent,
                           StartupItemsPresentation::tileHint, opener(PerformanceChapter::login));
    }
    return tiles;
}

std::vector<AdvancedFilter> advancedFilters(const PerformanceModel& model,
                                            const SectionFindingsModel::Phase* loginPhase)
{
    // Every group counts, not only the ones the short list shows: which groups make the short
    // list depends on the sort, and the count must not change with it.
    std::int64_t apps = 0;
    // The figure counts processes, not groups: two groups of 3 and 4 add 7. The plain process list
    // stands in only when there are no groups, so a process isn't counted twice.
    if (!model.groups().empty()) {
        for (const auto& group : model.groups())
            apps = saturatingAdd(apps, static_cast<std::int64_t>(group.totalProcessCount));
    } else {
        apps = static_cast<std::int64_t>(model.processes().size());
    }
    // While the login phase has no results the startup count is 0, and "All" then equals the apps
    // count.
    const std::int64_t startup =
        results(loginPhase) ? startupItemCount(results(loginPhase)->categories) : 0;
    // The value is clamped before it is narrowed, as a plain cast could wrap: 3,000,000,000
    // becomes 2,147,483,647 and a negative number becomes 0.
    const auto count = [](std::int64_t value) {
        return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT32_MAX));
    };
    return {{PerformanceFilterID::all, QStringLiteral("All"), count(apps + startup)},
            {PerformanceFilterID::apps, QStringLiteral("Apps & processes"), count(apps)},
            {PerformanceFilterID::startup, QStringLiteral("Startup items"), count(startup)}};
}

QString countLine(PerformanceSort sort, std::size_t visible, std::size_t total, bool showAll)
{
    // The full list ignores both the sort and the visible count. Only a total of exactly 1 takes
    // the singular, so an empty list reads "Showing all 0 apps."
    if (showAll)
        return total == 1 ? QStringLiteral("Showing all 1 app.")
                          : QStringLiteral("Showing all %1 apps.").arg(total);
    // The short list holds the first groups in the order chosen: the heaviest only while the
    // order is by weight.
    switch (sort) {
    case PerformanceSort::cpu:
    case PerformanceSort::memory:
        // Each arg call fills the lowest-numbered marker left, so visible must come before total
        // here and in the lines below: 5 and 42 give "Showing the 5 heaviest of 42 apps."
        return QStringLiteral("Showing the %1 heaviest of %2 apps.").arg(visible).arg(total);
    case PerformanceSort::network:
        return QStringLiteral("Showing the %1 busiest on the network of %2 apps.")
            .arg(visible)
            .arg(total);
    case PerformanceSort::name:
        return QStringLiteral("Showing the first %1 of %2 apps by name.").arg(visible).arg(total);
    }
    return QStringLiteral("Showing %1 of %2 apps.").arg(visible).arg(total);
}

bool showsVitalsAndProcesses(const QString& filter)
{
    // Only the startup filter hides this part, and in showsLogin only the apps filter hides the
    // other. "All", or an id that neither knows, therefore shows both.
    return filter != PerformanceFilterID::startup;
}

bool showsProcessCard(bool hasLoaded, bool groupsEmpty, bool processesEmpty)
{
    // The card stays up until the first load ends, then goes only if groups and processes are both
    // empty. Either list alone keeps it.
    return !hasLoaded || !groupsEmpty || !processesEmpty;
}

VitalsFigures vitalsFigures(const SystemVitals& vitals, bool stale)
{
    const auto measuring = QStringLiteral("Measuring…");
    const auto orMeasuring = [&](const std::optional<std::int64_t>& value) {
        return value ? bytes(*value) : measuring;
    };
    std::optional<QString> cpuLine;
    // The split into user and system is left out until the CPU has been measured, so the tile has
    // no second line beside "Measuring…".
    if (vitals.cpuMeasured)
        cpuLine = QStringLiteral("user ") + percent(vitals.userCPU) + QStringLiteral(" · sys ") +
                  percent(vitals.systemCPU);
    std::optional<QString> swapLine;
    if (vitals.swapTotalBytes)
        swapLine =
            QStringLiteral("of ") + bytes(*vitals.swapTotalBytes) + QStringLiteral(" on disk");
    VitalsFigures figures;
    figures.firstRow = {
        {QStringLiteral("CPU"), vitals.cpuMeasured ? percent(vitals.cpuUsage) : measuring, cpuLine},
        {QStringLiteral("Memory in use"), bytes(vitals.memoryUsedBytes),
         QStringLiteral("of ") + bytes(vitals.memoryTotalBytes)},
        {QStringLiteral("Varnelle"), bytes(vitals.appMemoryBytes), std::nullopt},
    };
    figures.secondRow = {
        {QStringLiteral("Compressed"), orMeasuring(vitals.memoryCompressedBytes), std::nullopt},
        {QStringLiteral("Swap used"), orMeasuring(vitals.swapUsedBytes), swapLine},
        {QStringLiteral("Pressure"), pressureLabel(vitals.memoryPressure),
         QStringLiteral("The system's own reading")},
    };
    // This must come after both rows are filled, since it replaces every second line, including
    // those that were empty. The main values and the meters below keep the last reading.
    if (stale) {
        // The last reading failed: the figures are the previous one's and must not pass for
        // live ones.
        for (auto* row : {&figures.firstRow, &figures.secondRow})
            for (auto& tile : *row)
                tile.secondary = QStringLiteral("Unavailable right now");
    }
    // An unmeasured CPU gives an empty meter, whatever number cpuUsage holds.
    figures.cpuMeter = vitals.cpuMeasured ? meterFill(vitals.cpuUsage) : 0;
    figures.memoryMeter = meterFill(share(static_cast<double>(vitals.memoryUsedBytes),
                                          static_cast<double>(vitals.memoryTotalBytes)));
    return figures;
}

double meterFill(double fraction)
{
    // The limits come from the progress bar's own function, so a change to its range carries over
    // to these meters without an edit here.
    return AccentProgressBar::clamped(fraction);
}

QString meterSpoken(const QString& label, double fraction)
{
    return AccentProgressBar::spoken(label, fraction);
}

bool showsLogin(const QString& filter)
{
    return filter != PerformanceFilterID::apps;
}

} // namespace PerformancePresentation

} // namespace varnelle
