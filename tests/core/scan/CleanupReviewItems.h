#pragma once

// Found items for the tests of the review before a clean: its texts and state, and its sheet.

#include "core/scan/CleanupReview.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle::test {

inline ScanItem item(std::string id, std::int64_t bytes, ItemKind kind = ItemKind::cache,
                     bool removable = true)
{
    ScanItem i;
    i.id = id;
    i.path = "/home/p/" + id;
    i.displayName = id;
    i.bytes = bytes;
    i.kind = kind;
    i.isRemovable = removable;
    return i;
}

// The rule names, for the checked items, the copies the clean would keep: here "report.pdf"
// on the Desktop while its twin in Downloads is checked too.
inline CleanupReviewModel::HoldBackRule keepsDesktopReport()
{
    return [](const std::vector<ScanItem>& items) {
        std::vector<std::size_t> held;
        const auto has = [&](std::string_view id) {
            return std::ranges::any_of(items, [&](const ScanItem& i) { return i.id == id; });
        };
        if (has("downloads") && has("desktop"))
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].id == "desktop")
                    held.push_back(i);
        return held;
    };
}

inline std::vector<ScanItem> reportCopies()
{
    auto downloads = item("downloads", 1'000, ItemKind::duplicate);
    auto desktop = item("desktop", 1'000, ItemKind::duplicate);
    downloads.displayName = desktop.displayName = "report.pdf";
    return {downloads, desktop, item("c", 10)};
}

inline const std::string kKept =
    "report.pdf: Every other copy of this file was selected too, so this "
    "one was kept: a clean never takes your last copy.";

} // namespace varnelle::test
