#pragma once

#include "core/base/Section.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanEvent.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// One category seen while a scan runs, with its running totals.
struct LiveScanCategory {
    std::string id;
    std::string title;
    std::string iconName;
    std::int64_t itemCount = 0;
    std::int64_t bytes = 0;
    bool operator==(const LiveScanCategory&) const = default;
};

// A scope the scan left out, with the reason's own words.
struct SkippedScope {
    std::string id;
    std::string reason;
    bool operator==(const SkippedScope&) const = default;
};

// What a section's scan has found so far, for the scanning card and the advanced layer's
// counting note. Display only: the scan's result is what the scan returns. Bounded however
// much a scan finds, and emptied only when a new scan of the section starts.
class LiveScanFeed {
public:
    static constexpr std::size_t maxItems = 60;
    static constexpr std::size_t maxSkippedScopes = 12;

    explicit LiveScanFeed(Section section) : m_section(section) {}

    // True when one of the lists changed.
    bool apply(const ScanEvent& event);

    const std::vector<LiveScanCategory>& categories() const { return m_categories; }
    const std::vector<ScanItem>& items() const { return m_items; }
    const std::vector<SkippedScope>& skippedScopes() const { return m_skipped; }
    // The categories that hold anything yet, in arrival order.
    std::vector<LiveScanCategory> shownCategories() const;

private:
    Section m_section;
    std::vector<LiveScanCategory> m_categories;
    std::vector<ScanItem> m_items;
    std::vector<SkippedScope> m_skipped;
};

// The words and figures of a section's results, derived afresh from the categories.
namespace SectionResults {

struct Verdict {
    QString headline;
    QString support;
    bool operator==(const Verdict&) const = default;
};

Verdict verdict(Section section, const std::vector<ScanCategory>& categories);

// Up to three category titles by a per-category figure, largest first, in words.
QString topNames(const std::vector<ScanCategory>& categories,
                 const std::function<std::int64_t(const ScanCategory&)>& bytes);

// Items of `filter`'s kind ("all", or a text naming no kind, keeps everything) in `sort`'s
// order; empty categories dropped, categories never reordered.
std::vector<ScanCategory> filteredCategories(const std::vector<ScanCategory>& categories,
                                             const std::string& filter, const std::string& sort);
// "size" (also for an unknown text), "name" or "kind"; stable.
void sortItems(std::vector<ScanItem>& items, const std::string& sort);

// Whether an item takes room on disk that its list should show: a startup entry (one to
// recognise or a suspicious one) is a setting, not space, and shows no size.
bool isSized(const ScanItem& item);
// Whether any item of the categories is sized; a list with none is neither sized nor sorted
// by size.
bool listsSizes(const std::vector<ScanCategory>& categories);
// The order a list is shown in: `sort`, except that a list without sizes is never in size
// order and reads by name instead.
std::string effectiveSort(const std::vector<ScanCategory>& categories, const std::string& sort);

struct FilterChip {
    std::string id;
    QString title;
    int count = 0;
    bool operator==(const FilterChip&) const = default;
};
// "All", then one chip per kind found, in the kinds' declared order; scanned categories only.
std::vector<FilterChip> filterOptions(const std::vector<ScanCategory>& categories);

// The tiles of the simple layer, without their colour and action.
struct Tile {
    std::string categoryId;
    QString name;
    QString value;
    double fraction = 0;
    QString fact;
    std::optional<QString> hint;
    bool notScanned = false;
    int position = 0; // among the measured tiles, for the colour rotation
};
std::vector<Tile> tiles(const std::vector<ScanCategory>& categories);

QStringList platformNotes(Section section);

// The empty-result card's title and message.
Verdict emptyCopy(Section section);

// Every item of the categories, in order.
std::vector<ScanItem> allItems(const std::vector<ScanCategory>& categories);

} // namespace SectionResults

} // namespace varnelle
