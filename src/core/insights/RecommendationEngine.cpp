/*
 * Turns scan results and machine readings into a ranked list of suggestions. Each rule is a
 * function that reads the input and returns one finished recommendation or nothing;
 * `recommendations` runs them in turn, collects what they return and sorts it. The rules share no
 * state, so their order of calls does not affect one another. Those based on scans walk the items
 * through `forEachItem` and add sizes with saturation, so huge totals stop at the limit instead of
 * wrapping.
 */
#include "core/insights/RecommendationEngine.h"

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/OneLineName.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

namespace varnelle::RecommendationEngine {

namespace {

using Severity = Recommendation::Severity;
using Action = Recommendation::Action;

// Zero takes the plural too.
std::string plural(std::int64_t count)
{
    return count == 1 ? "" : "s";
}

// Every item of every category stored for the section, category by category.
void forEachItem(const RecommendationInput& input, Section section,
                 const std::function<void(const ScanItem&)>& visit)
{
    const auto it = input.categoriesBySection.find(section);
    // A section without scan results behaves like one with an empty list: nothing is visited.
    if (it == input.categoriesBySection.end())
        return;
    for (const auto& category : it->second)
        for (const auto& item : category.items)
            visit(item);
}

struct Tally {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
};

// An item counts when it is both removable and of a listed kind, so flagged items that cannot be
// removed stay out of the number shown.
Tally removableOfKinds(const RecommendationInput& input, Section section,
                       std::initializer_list<ItemKind> kinds)
{
    Tally tally;
    forEachItem(input, section, [&](const ScanItem& item) {
        if (!item.isRemovable || std::find(kinds.begin(), kinds.end(), item.kind) == kinds.end())
            return;
        ++tally.count;
        tally.bytes = saturatingAdd(tally.bytes, item.bytes);
    });
    return tally;
}

std::optional<Recommendation> lowDisk(const RecommendationInput& input)
{
    // Both figures are needed, and a capacity below 1 would make the division meaningless.
    if (!input.freeDiskBytes || !input.totalDiskBytes || *input.totalDiskBytes < 1)
        return std::nullopt;
    const std::int64_t free = *input.freeDiskBytes;
    const std::int64_t total = *input.totalDiskBytes;
    const double ratio = static_cast<double>(free) / static_cast<double>(total);
    if (!(ratio < lowDiskRatio))
        return std::nullopt;
    // Truncated, not rounded: 59 GB free of 500 GB is a ratio of 0.118, which is under the limit
    // and reads as 11%.
    const std::string percent = std::to_string(clampToInt64(std::trunc(ratio * 100.0)));
    return Recommendation{
        "lowDisk",
        "Low disk space",
        "Only " + formattedBytes(free) + " free of " + formattedBytes(total) + " (" + percent +
            "%). Free space up to keep things fast.",
        "externaldrive.badge.exclamationmark",
        Severity::critical,
        free,
        percent + "% free",
        "Open Duskmap",
        Action::navigate(Section::duskmap),
    };
}

std::optional<Recommendation> protectionFindings(const RecommendationInput& input)
{
    const Tally flagged =
        removableOfKinds(input, Section::protection, {ItemKind::threat, ItemKind::privacyTrace});
    // The count decides, not the size, so a single flagged item of zero bytes is enough.
    if (flagged.count == 0)
        return std::nullopt;
    const std::string n = std::to_string(flagged.count);
    return Recommendation{
        "protection.flagged",
        "Resolve flagged items",
        "Protection flagged " + n + " item" + plural(flagged.count) + " worth reviewing.",
        "exclamationmark.shield.fill",
        Severity::critical,
        flagged.bytes,
        n + " flagged",
        "Review in Protection",
        Action::navigate(Section::protection),
    };
}

std::optional<Recommendation> memoryPressure(const RecommendationInput& input)
{
    if (!input.memoryPressure || *input.memoryPressure == MemoryPressure::normal)
        return std::nullopt;
    const std::string level(label(*input.memoryPressure));
    std::string lower = level;
    // The character goes through `unsigned char` because `std::tolower` is undefined for negative
    // values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Without the tool the button opens the Performance section instead, so the label and the
    // action must switch together.
    const bool canFree = input.canFreeMemoryTool;
    return Recommendation{
        "memory.pressure",
        "High memory pressure",
        "Memory pressure is " + lower + ". Freeing inactive memory can relieve it.",
        "memorychip",
        *input.memoryPressure == MemoryPressure::critical ? Severity::critical
                                                          : Severity::important,
        0,
        level,
        canFree ? "Free up memory" : "Open Performance",
        canFree ? Action::runTool(std::string(memoryToolID))
                : Action::navigate(Section::performance),
    };
}

std::optional<Recommendation> reclaimable(const RecommendationInput& input, Section section)
{
    const std::int64_t bytes = reclaimableBytes(input, section);
    // Both limits are inclusive: 150 MB gives nothing, 200 MB is suggested and 2 GB is important.
    if (bytes < reclaimThreshold)
        return std::nullopt;
    const std::string name(title(section));
    // The section's raw value goes into the identifier to tell apart the results of this rule for
    // different sections.
    return Recommendation{
        "reclaim." + std::string(rawValue(section)),
        "Reclaim space in " + name,
        name + " has " + formattedBytes(bytes) + " of removable files.",
        std::string(symbolName(section)),
        bytes >= reclaimEscalation ? Severity::important : Severity::suggested,
        bytes,
        "Reclaim " + formattedBytes(bytes),
        "Open " + name,
        Action::navigate(section),
    };
}

std::optional<Recommendation> duplicates(const RecommendationInput& input)
{
    const Tally found = removableOfKinds(input, Section::clutter, {ItemKind::duplicate});
    // There is no minimum size here: one small duplicate is reported, and from 200 MB the severity
    // rises to important.
    if (found.count == 0)
        return std::nullopt;
    return Recommendation{
        "clutter.duplicates",
        "Remove duplicate files",
        "Found " + std::to_string(found.count) + " duplicate" + plural(found.count) +
            " taking up " + formattedBytes(found.bytes) + ".",
        "doc.on.doc",
        found.bytes >= duplicatesEscalation ? Severity::important : Severity::suggested,
        found.bytes,
        "Reclaim " + formattedBytes(found.bytes),
        "Open Pellwick",
        Action::navigate(Section::clutter),
    };
}

std::optional<Recommendation> bigConsumer(const RecommendationInput& input)
{
    const auto item = biggestConsumer(input);
    // Exactly 5 GB qualifies. However large the item, the severity stays at info, which ranks it
    // below every more severe suggestion.
    if (!item || item->bytes < bigItemThreshold)
        return std::nullopt;
    // The name comes from the disk: it is cleaned so it stays inside its own sentence.
    return Recommendation{
        "duskmap.biggest",
        "Big space consumer",
        "\u201C" + OneLineName::cleaned(item->displayName) + "\u201D is using " +
            formattedBytes(item->bytes) + ". Explore it in Duskmap.",
        "chart.pie.fill",
        Severity::info,
        item->bytes,
        formattedBytes(item->bytes),
        "Open Duskmap",
        Action::navigate(Section::duskmap),
    };
}

} // namespace

// Takes removable items of any kind, unlike `removableOfKinds`.
std::int64_t reclaimableBytes(const RecommendationInput& input, Section section)
{
    std::int64_t total = 0;
    forEachItem(input, section, [&](const ScanItem& item) {
        if (item.isRemovable)
            total = saturatingAdd(total, item.bytes);
    });
    return total;
}

std::optional<ScanItem> biggestConsumer(const RecommendationInput& input)
{
    // Points into `input`, which works because `forEachItem` hands out references to the stored
    // items; the winner is copied on return.
    const ScanItem* best = nullptr;
    const auto consider = [&](const ScanItem& item) {
        // The strict comparison keeps the earlier item on a tie, so a folder wins over a clutter
        // item of the same size.
        if (!best || item.bytes > best->bytes)
            best = &item;
    };
    forEachItem(input, Section::duskmap, [&](const ScanItem& item) {
        // Other entries of the disk map are passed over, while clutter items below are considered
        // without this test.
        if (item.detail && *item.detail == "Folder")
            consider(item);
    });
    forEachItem(input, Section::clutter, consider);
    if (!best)
        return std::nullopt;
    return *best;
}

bool ranksBefore(const Recommendation& a, const Recommendation& b)
{
    // Severity outweighs size: a critical entry with an impact of 0 comes before an important one
    // of 3 GB. Equal entries compare false both ways, as the sort requires.
    if (a.severity != b.severity)
        return rawValue(a.severity) > rawValue(b.severity);
    if (a.impactBytes != b.impactBytes)
        return a.impactBytes > b.impactBytes;
    return a.id < b.id;
}

std::vector<Recommendation> recommendations(const RecommendationInput& input)
{
    std::vector<Recommendation> out;
    const auto add = [&](std::optional<Recommendation> r) {
        if (r)
            out.push_back(std::move(*r));
    };
    add(lowDisk(input));
    add(protectionFindings(input));
    add(memoryPressure(input));
    // The same rule runs for two sections, which is how six rules can yield seven entries.
    add(reclaimable(input, Section::cleanup));
    add(reclaimable(input, Section::cloudCleanup));
    add(duplicates(input));
    add(bigConsumer(input));
    std::stable_sort(out.begin(), out.end(), ranksBefore);
    return out;
}

} // namespace varnelle::RecommendationEngine
