/*
 * Pins the table of cleanup categories: its size and order, the round trip from raw value to
 * category, and the folder and title lookups.
 */
#include "helper/PrivilegedCleanupCategory.h"
#include "helper/HelperConstants.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

TEST(PrivilegedCleanupCategory, RawValuesAreExactAndInOrder)
{
    // Stops the test here on a shorter table, since the indexed reads below would run past its
    // end.
    ASSERT_EQ(kPrivilegedCleanupCategories.size(), 3u);
    EXPECT_EQ(kPrivilegedCleanupCategories[0].value, PrivilegedCleanupCategory::systemCaches);
    EXPECT_EQ(kPrivilegedCleanupCategories[1].value, PrivilegedCleanupCategory::systemLogs);
    EXPECT_EQ(kPrivilegedCleanupCategories[2].value, PrivilegedCleanupCategory::diagnosticReports);
    for (const auto& entry : kPrivilegedCleanupCategories)
        EXPECT_EQ(privilegedCleanupCategoryFromRaw(entry.rawValue), entry.value);

    EXPECT_EQ(directory(PrivilegedCleanupCategory::systemCaches), "/var/cache");
    EXPECT_EQ(directory(PrivilegedCleanupCategory::systemLogs), "/var/log");
    EXPECT_EQ(directory(PrivilegedCleanupCategory::diagnosticReports), "/var/crash");
    EXPECT_EQ(title(PrivilegedCleanupCategory::diagnosticReports), "Diagnostic reports");

    // Near misses: wrong case, a display title, an empty string and a folder path must not match.
    for (const char* notACategory :
         {"SystemCaches", "System caches", "systemcaches", "", "/var/log"})
        EXPECT_FALSE(privilegedCleanupCategoryFromRaw(notACategory)) << notACategory;
}

} // namespace
} // namespace varnelle
