#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace varnelle {

// The system folders the helper may clear, named on the wire by their raw value.
enum class PrivilegedCleanupCategory { systemCaches, systemLogs, diagnosticReports };

struct PrivilegedCleanupCategoryInfo {
    PrivilegedCleanupCategory value;
    std::string_view rawValue;
    std::string_view directory; // absolute, no trailing slash
    std::string_view title;
};

inline constexpr std::array<PrivilegedCleanupCategoryInfo, 3> kPrivilegedCleanupCategories{{
    {PrivilegedCleanupCategory::systemCaches, "systemCaches", "/var/cache", "System caches"},
    {PrivilegedCleanupCategory::systemLogs, "systemLogs", "/var/log", "System logs"},
    {PrivilegedCleanupCategory::diagnosticReports, "diagnosticReports", "/var/crash",
     "Diagnostic reports"},
}};

constexpr const PrivilegedCleanupCategoryInfo& info(PrivilegedCleanupCategory category)
{
    for (const auto& entry : kPrivilegedCleanupCategories)
        if (entry.value == category)
            return entry;
    return kPrivilegedCleanupCategories.front();
}

constexpr std::string_view rawValue(PrivilegedCleanupCategory category)
{
    return info(category).rawValue;
}

constexpr std::string_view directory(PrivilegedCleanupCategory category)
{
    return info(category).directory;
}

constexpr std::string_view title(PrivilegedCleanupCategory category)
{
    return info(category).title;
}

// Exact and case-sensitive: any other string is no category.
std::optional<PrivilegedCleanupCategory> privilegedCleanupCategoryFromRaw(std::string_view raw);

} // namespace varnelle
