#pragma once

#include "core/scan/ScanCategory.h"

#include <QString>

#include <vector>

namespace varnelle {

// The rules that turn the applications section's result into what the page says about
// installed applications: which items are applications, how they are searched and ordered,
// how many the simple layer lists, and every text that describes one. Stateless; any thread.
namespace InstalledAppList {

inline constexpr int simpleTopCount = 6;
inline constexpr const char* uninstallScopeNote =
    "Uninstall moves only the app to the Trash. Its saved data \u2014 caches, preferences, "
    "support files \u2014 is kept.";
inline constexpr const char* unknownUpdateSource = "Update source unknown";

// The items of kind application, in category order; duplicates kept.
std::vector<ScanItem> applications(const std::vector<ScanCategory>& categories);

// The items whose "name detail" text holds the trimmed query, ignoring case and accents; a
// blank query keeps everything. Input order.
std::vector<ScanItem> search(const std::vector<ScanItem>& items, const QString& query);

// Measured sizes first, larger first; ties and unmeasured items by name; stable.
std::vector<ScanItem> sortedLargestFirst(std::vector<ScanItem> items);

// The first `limit` matches in display order (a negative limit gives none).
std::vector<ScanItem> topApps(const std::vector<ScanItem>& items, const QString& query, int limit);

QString viewAllLabel(int shown, int total);
QString sizeLabel(const ScanItem& item);
QString updateSourceLabel(const ScanItem& item);
// "Version <v> · <source>" when the application reports a version, else its source.
QString advancedDetail(const ScanItem& item);
QString emptyMessage(const QString& query, int totalInstalled);

// What a screen reader says for a row: "<name>, <size>, <source>" (the size in words while
// it is still being worked out).
QString rowAccessibleLabel(const ScanItem& item);

} // namespace InstalledAppList

} // namespace varnelle
