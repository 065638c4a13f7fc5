#pragma once

#include "core/scan/ScanCategory.h"
#include "core/scan/ScanItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

// Wording and byte sums of the disk map.
namespace DuskmapMeasure {
inline constexpr std::string_view caption = "measured here";
inline constexpr std::string_view sentenceShareLabel = "everything measured here";
inline constexpr std::string_view chipShareLabel = "what's measured";
std::int64_t bytes(const std::vector<ScanCategory>& categories);
// ("Nothing", "Nothing to map") when nothing is measured, else (the byte text, caption); the
// text starts "at least" when an item was only partly measured.
std::pair<std::string, std::string> tile(const std::vector<ScanCategory>& categories);
} // namespace DuskmapMeasure

// Every item of every category, categories in order and items in order within each.
std::vector<ScanItem> allItems(const std::vector<ScanCategory>& categories);
bool isFolder(const ScanItem& item);

// The folders-or-files filter; keys are "all", "folders" and "files" (anything else keeps all).
namespace DuskmapFilter {
struct Option {
    std::string id;
    std::string title;
    int count = 0;
    bool operator==(const Option&) const = default;
};
std::vector<ScanItem> apply(const std::string& key, const std::vector<ScanItem>& items);
// All, Folders, Files, counted over every item given.
std::vector<Option> options(const std::vector<ScanItem>& items);
} // namespace DuskmapFilter

enum class DuskmapSort { size, name };
namespace DuskmapSorts {
// "size" or "name"; anything else reads as size.
DuskmapSort fromKey(const std::string& key);
std::string key(DuskmapSort sort);
std::string title(DuskmapSort sort); // "Largest", "Name"
// Stable: equal sizes, or names equal ignoring case, keep their order.
std::vector<ScanItem> apply(DuskmapSort sort, std::vector<ScanItem> items);
} // namespace DuskmapSorts

// What the advanced layer shows of a level for a filter and a sort. The treemap and the list
// take the largest measured items first and only then put them in the chosen order, so a big
// folder never drops out because of where its name sorts.
struct DuskmapAdvancedItems {
    std::vector<ScanItem> treemap; // at most 16 measured items
    std::vector<ScanItem> list;    // at most 20 measured items, then every unmeasured one
    std::vector<DuskmapFilter::Option> filters;

    static constexpr std::size_t treemapLimit = 16;
    static constexpr std::size_t listLimit = 20;
    static DuskmapAdvancedItems of(const std::vector<ScanCategory>& categories,
                                   const std::string& filter, const std::string& sort);
};

// The plain-language summary of a level: the biggest items, a headline and a sentence.
struct DuskmapSummary {
    struct Segment {
        std::string id;
        std::string label;
        double value = 0;
        int palette = 0; // position in the section palette; -1 for the rest's border colour
    };
    struct Tile {
        std::string id;
        std::string name;
        std::string value;
        double fraction = 0;
        std::string fact;
        int palette = 0;
        std::string hint;
    };

    std::vector<ScanItem> counted; // items counting toward the total, largest first
    std::int64_t total = 0;
    bool totalIsLowerBound = false; // some counted item was only partly measured
    std::string headline;
    std::string support;
    std::vector<Segment> segments;
    std::vector<Tile> tiles;

    // `folderName` is the drilled-in folder's name, absent at the root.
    static DuskmapSummary of(const std::vector<ScanCategory>& categories,
                             const std::optional<std::string>& folderName);
};

// The one paragraph of the counting note.
std::string duskmapCountingNote(bool drillDown);

} // namespace varnelle
