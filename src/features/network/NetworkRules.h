#pragma once

#include "core/network/NetworkSnapshot.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// Which processes stand for an application when the person stops it.
namespace NetworkStopPlan {
// The main process alone when it can be stopped; nothing when it cannot (its helpers are not
// stopped in its place); every stoppable process when there is no main process.
std::vector<NetworkProcessUsage> targets(const NetworkAppUsage& app);
// The main process when there is one; otherwise the stoppable process with the highest current
// rate, the first of equals winning.
std::optional<NetworkProcessUsage> singleTarget(const NetworkAppUsage& app);
} // namespace NetworkStopPlan

namespace NetworkSelection {
std::set<std::string> selectableIDs(const std::vector<NetworkAppUsage>& apps);
// Picks that are not among the visible apps, including those whose app has gone.
std::ptrdiff_t hiddenCount(const std::set<std::string>& selection,
                           const std::vector<NetworkAppUsage>& visibleApps);
} // namespace NetworkSelection

// The By App filter keys: "all", "active", "idle"; any other key keeps everything.
namespace NetworkFilter {
std::vector<NetworkAppUsage> apply(std::string_view key, const std::vector<NetworkAppUsage>& apps);
} // namespace NetworkFilter

enum class NetworkSort { total, download, upload, rate };

namespace NetworkSorting {
std::optional<NetworkSort> fromRaw(std::string_view raw);
std::string_view raw(NetworkSort sort);
// Stable; an unknown key sorts by total.
std::vector<NetworkAppUsage> apply(std::string_view key, std::vector<NetworkAppUsage> apps);
// The same order, steady from one update to the next: the apps of `shownIDs` keep their order
// unless one's figure clearly passes the one before it (by more than a tenth, and more than a
// kilobyte a second or a megabyte), and new apps join at their place in the order.
std::vector<NetworkAppUsage> applySteadily(std::string_view key, std::vector<NetworkAppUsage> apps,
                                           const std::vector<std::string>& shownIDs);
} // namespace NetworkSorting

namespace NetworkCopy {
std::string chapterFact(const NetworkAppUsage& app);
std::string liveEmptyMessage(const std::vector<NetworkAppUsage>& apps);
} // namespace NetworkCopy

namespace NetworkHeat {
// sqrt(value / max), within 0…1; 0 below one byte.
double intensity(std::int64_t value, std::int64_t max);
} // namespace NetworkHeat

} // namespace varnelle
