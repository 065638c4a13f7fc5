#pragma once

#include "core/process/AppProcessGroup.h"
#include "core/scan/ScanItem.h"
#include "core/vitals/LoadSeverity.h"
#include "core/vitals/MemoryPressure.h"
#include "core/vitals/SystemVitals.h"
#include "monitor/PerformanceSort.h"
#include "shell/SectionFindingsModel.h"
#include "ui/controls/ChapterTile.h"
#include "ui/page/AdvancedFilter.h"
#include "ui/theme/ThemeColors.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace varnelle {

class PerformanceModel;

// The chapters of the performance page's advanced layer; each is the object name of its card,
// so the simple layer's tiles can ask for one to be scrolled into view.
namespace PerformanceChapter {
inline const QString vitals = QStringLiteral("performance.vitals");
inline const QString processes = QStringLiteral("performance.processes");
inline const QString stale = QStringLiteral("performance.stale");
inline const QString login = QStringLiteral("performance.login");
} // namespace PerformanceChapter

// The advanced layer's filters.
namespace PerformanceFilterID {
inline const QString all = QStringLiteral("all");
inline const QString apps = QStringLiteral("apps");
inline const QString startup = QStringLiteral("startup");
} // namespace PerformanceFilterID

// The rules the startup tile and the login items card share.
namespace StartupItemsPresentation {
QString tileFact(std::int64_t manageable);
inline const QString tileHint = QStringLiteral("Opens the Advanced layer at the startup list");
bool showsDisableButton(const std::vector<ScanItem>& items);
inline bool showsSwitch(const ScanItem& item)
{
    return item.isRemovable;
}
} // namespace StartupItemsPresentation

// What the performance page's simple layer says, derived afresh from the model's published
// state on every redraw. No widgets: the page draws these.
namespace PerformancePresentation {

QColor pressureColor(MemoryPressure pressure, const ThemeColors& colors);
QColor severityColor(LoadSeverity severity, const ThemeColors& colors);

QString simpleHeadline(const std::optional<SystemVitals>& vitals);
QString simpleSupport(const std::optional<SystemVitals>& vitals,
                      const std::vector<AppProcessGroup>& groups);

// None until there is a reading; the processor counts only once it was measured.
std::optional<LoadSeverity> loadSeverity(const std::optional<SystemVitals>& vitals);
QString loadBadgeText(LoadSeverity severity);
QString loadBadgeSpoken(LoadSeverity severity);

// The verdict card's memory-pressure ring.
struct MemoryRing {
    double fraction = 0;
    QColor tint;
    QString value;
    bool operator==(const MemoryRing&) const = default;
};
MemoryRing memoryRing(const std::optional<SystemVitals>& vitals, const ThemeColors& colors);

// The group holding the most memory; the first of equals wins.
const AppProcessGroup* heaviestGroup(const std::vector<AppProcessGroup>& groups);

// The cards section shows while there are cards, and before the first sample as a placeholder.
bool showsAppCards(bool cardsEmpty, bool hasLoaded);

// The simple layer's chapter tiles; `open` is given the chapter a tile opens.
std::vector<ChapterTileContent> simpleTiles(const std::optional<SystemVitals>& vitals,
                                            const std::vector<AppProcessGroup>& groups,
                                            const SectionFindingsModel::Phase* loginPhase,
                                            const ThemeColors& colors,
                                            const std::function<void(const QString&)>& open);

// The advanced layer's three filters, always in the same order and always with a count.
std::vector<AdvancedFilter> advancedFilters(const PerformanceModel& model,
                                            const SectionFindingsModel::Phase* loginPhase);

// The line over the process list saying how many applications it shows, and which ones under
// the current sort.
QString countLine(PerformanceSort sort, std::size_t visible, std::size_t total, bool showAll);

// Which chapters a filter shows.
bool showsVitalsAndProcesses(const QString& filter);
bool showsLogin(const QString& filter);

// The process list card shows until the first sample, then only while something is listed.
bool showsProcessCard(bool hasLoaded, bool groupsEmpty, bool processesEmpty);

// One figure of the advanced layer's vitals card; `secondary` is the line under the value.
struct VitalsTile {
    QString title;
    QString value;
    std::optional<QString> secondary;
    bool operator==(const VitalsTile&) const = default;
};

// The vitals card's figures for one reading: two rows of three tiles and the two meters.
// `stale` marks a reading that could not be renewed: its figures stay, each saying so.
struct VitalsFigures {
    std::vector<VitalsTile> firstRow;
    std::vector<VitalsTile> secondRow;
    double cpuMeter = 0;
    double memoryMeter = 0;
};
VitalsFigures vitalsFigures(const SystemVitals& vitals, bool stale);

// A meter's fill: its fraction within 0…1, and 0 for a value that is not a number.
double meterFill(double fraction);
// What a meter says to assistive technology, e.g. "Memory 42 percent".
QString meterSpoken(const QString& label, double fraction);

} // namespace PerformancePresentation

} // namespace varnelle
