/*
 * Checks the plain values behind the live load, memory and process displays: how figures turn into
 * severities and labels, how ratios behave without a usable base, and what equality and hashing
 * take in. Each test builds its values by hand, so nothing is measured on the running machine.
 * Enums travel as exact raw strings; the lookup functions answer an unknown string with nullopt,
 * while the JSON conversions throw.
 */
#include "core/base/Errors.h"
#include "core/process/AppMemoryTrend.h"
#include "core/process/ProcessPriority.h"
#include "core/process/ProcessSort.h"
#include "core/process/RunningProcess.h"
#include "core/vitals/LoadSeverity.h"
#include "core/vitals/MemoryPressure.h"
#include "core/vitals/MemoryReading.h"
#include "core/vitals/SystemVitals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace varnelle {
namespace {

// The result is the worse of two gradings. Load is elevated from 0.35, high from 0.7 and critical
// from 0.9, while pressure alone gives normal, high or critical. So a warning with load 0.1 stays
// high, and with 0.95 it becomes critical.
TEST(LoadSeverity, PressureOutranksLoadAndThresholdsAreInclusive)
{
    using P = MemoryPressure;
    using S = LoadSeverity;
    struct Case {
        P pressure;
        std::optional<double> load;
        S expected;
    };
    const Case cases[] = {
        {P::normal, std::nullopt, S::normal},
        {P::warning, std::nullopt, S::high},
        {P::critical, std::nullopt, S::critical},
        {P::normal, 0.9, S::critical},
        {P::normal, 0.7, S::high},
        {P::normal, 0.6999, S::elevated},
        {P::normal, 0.35, S::elevated},
        {P::normal, 0.3499, S::normal},
        {P::normal, 0.0, S::normal},
        {P::warning, 0.95, S::critical},
        {P::warning, 0.1, S::high},
        {P::critical, 0.0, S::critical},
        // A load that is not a number is treated as not measured.
        {P::normal, std::numeric_limits<double>::quiet_NaN(), S::normal},
        {P::warning, std::numeric_limits<double>::infinity(), S::high},
    };
    // An absent load is printed as -1, a value none of the rows uses.
    for (const auto& c : cases)
        EXPECT_EQ(currentLoadSeverity(c.pressure, c.load), c.expected)
            << rawValue(c.pressure) << " " << (c.load ? *c.load : -1.0);
}

// Labels are for display and raw values for storage, and the lookup is case-sensitive: "high" is
// found, "High" is not.
TEST(LoadSeverity, TextsAndRawValues)
{
    EXPECT_EQ(label(LoadSeverity::elevated), "Elevated");
    EXPECT_EQ(loadSeverityFromRaw("high"), LoadSeverity::high);
    EXPECT_EQ(loadSeverityFromRaw("High"), std::nullopt);
    EXPECT_EQ(label(MemoryPressure::warning), "Warning");
    EXPECT_EQ(processSortFromRaw("memory"), ProcessSort::memory);
    EXPECT_EQ(processSortFromRaw("CPU"), std::nullopt);
}

TEST(MemoryPressure, JsonIsTheExactRawValue)
{
    for (auto p : {MemoryPressure::normal, MemoryPressure::warning, MemoryPressure::critical}) {
        nlohmann::json j = p;
        // The value is stored as text; without a conversion of its own, the JSON library would
        // write an enum as a number.
        EXPECT_EQ(j, std::string(rawValue(p)));
        EXPECT_EQ(j.get<MemoryPressure>(), p);
    }
    // An unknown string and a wrong JSON type raise the same exception, so a reader needs to catch
    // only one.
    EXPECT_THROW(nlohmann::json("Warning").get<MemoryPressure>(), DecodingError);
    EXPECT_THROW(nlohmann::json(1).get<MemoryPressure>(), DecodingError);
}

// The fraction is used over total, 4 of 16 billion giving 0.25. A total of zero or less gives 0
// instead of a division by zero or a negative share.
TEST(SystemVitals, UsedFractionGuardsAnUnknownTotal)
{
    SystemVitals v;
    v.memoryUsedBytes = 4'000'000'000;
    v.memoryTotalBytes = 16'000'000'000;
    EXPECT_DOUBLE_EQ(v.memoryUsedFraction(), 0.25);
    v.memoryTotalBytes = 0;
    EXPECT_EQ(v.memoryUsedFraction(), 0.0);
    v.memoryTotalBytes = -1;
    EXPECT_EQ(v.memoryUsedFraction(), 0.0);
}

TEST(SystemVitals, EqualityAndHashTakeTheOptionalFigures)
{
    SystemVitals a;
    a.swapUsedBytes = 0;
    SystemVitals b = a;
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or hashed containers would lose them. The unequal hashes below
    // are expected for these particular values; hashes in general may collide.
    EXPECT_EQ(std::hash<SystemVitals>{}(a), std::hash<SystemVitals>{}(b));
    b.swapUsedBytes.reset(); // "no figure" differs from "zero"
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<SystemVitals>{}(a), std::hash<SystemVitals>{}(b));
    // Starting again from a makes the CPU flag the only difference under test.
    b = a;
    b.cpuMeasured = true;
    EXPECT_NE(a, b);
}

// The fraction is growth over the starting size: -500 million over 2,000 million is -0.25. A start
// of zero has no meaningful ratio and gives 0, though the growth in bytes is still reported.
TEST(AppMemoryTrend, GrowthCanBeNegativeAndGuardsAZeroStart)
{
    AppMemoryTrend shrink{"Mail", 2'000'000'000, 1'500'000'000, 60};
    EXPECT_EQ(shrink.growthBytes(), -500'000'000);
    EXPECT_DOUBLE_EQ(shrink.growthFraction(), -0.25);
    AppMemoryTrend fromZero{"Mail", 0, 1'000, 60};
    EXPECT_EQ(fromZero.growthBytes(), 1'000);
    EXPECT_EQ(fromZero.growthFraction(), 0.0);
    // The true difference is too large for 64 bits, and a plain subtraction would be undefined
    // signed overflow; the result stops at the largest value.
    AppMemoryTrend extreme{"x", std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), 1};
    EXPECT_EQ(extreme.growthBytes(), std::numeric_limits<std::int64_t>::max());
}

// The parts are joined by middle dots, and an empty detail is left out just like an absent one, so
// two dots never meet.
TEST(RunningProcess, RoleSummaryLeavesOutAnEmptyDetail)
{
    RunningProcess p;
    p.pid = 4242;
    p.role = ProcessRole::languageServer;
    p.detail = "TypeScript";
    EXPECT_EQ(p.roleSummary(), "Language server \u00B7 TypeScript \u00B7 pid 4242");
    p.detail = "";
    EXPECT_EQ(p.roleSummary(), "Language server \u00B7 pid 4242");
    p.detail.reset();
    p.role = ProcessRole::other;
    EXPECT_EQ(p.roleSummary(), "Process \u00B7 pid 4242");
}

TEST(RunningProcess, EqualityAndHashTakeEveryField)
{
    RunningProcess a;
    a.pid = 7;
    a.name = "gnome-shell";
    a.startedAt = Date(std::chrono::seconds(1'700'000'000));
    a.priority = ProcessPriority::normal;
    RunningProcess b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RunningProcess>{}(a), std::hash<RunningProcess>{}(b));
    // The system reuses process ids, so the same pid and name with a start time one second later
    // must be a different process.
    b.startedAt = Date(std::chrono::seconds(1'700'000'001));
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<RunningProcess>{}(a), std::hash<RunningProcess>{}(b));
    b = a;
    // The command line was never set in a, and setting it to empty text must already count as a
    // difference.
    b.commandLine = "";
    EXPECT_NE(a, b);
}

TEST(MemoryReading, EqualityTakesTheSwapFigure)
{
    const MemoryReading a{Date(std::chrono::seconds(10)), MemoryPressure::warning, 0.5, 1};
    MemoryReading b = a;
    EXPECT_EQ(std::hash<MemoryReading>{}(a), std::hash<MemoryReading>{}(b));
    // A missing swap figure must not equal a known one, even one as small as 1.
    b.swapUsedBytes.reset();
    EXPECT_NE(a, b);
}

// Reading a nice value back cuts at 5, halfway between the two values that are set, 0 and 10.
// Negative values, which mean a raised priority, read as normal.
TEST(ProcessPriority, NiceValuesAndReading)
{
    EXPECT_EQ(niceValue(ProcessPriority::low), 10);
    EXPECT_EQ(niceValue(ProcessPriority::normal), 0);
    EXPECT_EQ(label(ProcessPriority::low), "Throttled");
    EXPECT_EQ(processPriorityForNice(4), ProcessPriority::normal);
    EXPECT_EQ(processPriorityForNice(-20), ProcessPriority::normal);
    EXPECT_EQ(processPriorityForNice(5), ProcessPriority::low);
    EXPECT_EQ(nlohmann::json(ProcessPriority::low), "low");
    EXPECT_EQ(nlohmann::json("normal").get<ProcessPriority>(), ProcessPriority::normal);
    EXPECT_THROW(nlohmann::json("Low").get<ProcessPriority>(), DecodingError);
}

} // namespace
} // namespace varnelle
