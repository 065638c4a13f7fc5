/*
 * Checks when a success should lead to a review request, using in-memory defaults and fixed dates
 * in place of the clock. The policy keeps its state in UserDefaults: a success count, the version
 * last asked for and the date of that request. Tests seed those keys, record a success and read
 * the keys back, so they cover the decision as well as what it leaves behind. Stored values may be
 * of any type or size, and the policy must cope with them.
 */
#include "core/settings/ReviewPromptPolicy.h"

#include "core/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <limits>

namespace varnelle {
namespace {

using namespace std::chrono_literals;
using Policy = ReviewPromptPolicy;

// A fixed day well past the epoch, which leaves room to go 500 days back without reaching negative
// times.
const Date kDay0 = Date{} + 20'000 * 24h;

Date daysAfter(Date d, int days)
{
    return d + days * 24h;
}

TEST(ReviewPromptPolicyTest, AsksOnTheSecondSuccessThenOncePerVersion)
{
    auto defaults = UserDefaults::inMemory();
    const Policy policy(defaults, "1.2");
    EXPECT_FALSE(policy.recordSuccessAndShouldRequest(kDay0));
    EXPECT_EQ(defaults->integer(Policy::successCountKey), 1);
    EXPECT_FALSE(defaults->contains(Policy::lastRequestedVersionKey));

    EXPECT_TRUE(policy.recordSuccessAndShouldRequest(kDay0));
    EXPECT_EQ(defaults->integer(Policy::successCountKey), 2);
    EXPECT_EQ(defaults->string(Policy::lastRequestedVersionKey), "1.2");
    EXPECT_EQ(defaults->date(Policy::lastRequestedAtKey), kDay0);

    // The same version is never asked for twice, even after 400 days, but the success is still
    // counted.
    EXPECT_FALSE(policy.recordSuccessAndShouldRequest(daysAfter(kDay0, 400)));
    EXPECT_EQ(defaults->integer(Policy::successCountKey), 3);
}

// Starts from five successes, so the count is no obstacle and only version and age decide. The
// limit is inclusive: 119 days is too soon, 120 is enough. An unchanged version blocks however old
// the request is.
TEST(ReviewPromptPolicyTest, ANewVersionAsksOnlyAfter120Days)
{
    struct Case {
        const char* storedVersion;
        int daysAgo;
        const char* running;
        bool asks;
    };
    const Case cases[] = {
        {"1.2", 119, "1.3", false}, {"1.2", 120, "1.3", true},  {"1.2", 500, "1.3", true},
        {"1.3", 400, "1.3", false}, {"1.2", -10, "1.3", false}, // a date in the future blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.daysAgo);
        auto defaults = UserDefaults::inMemory();
        defaults->setInteger(Policy::successCountKey, 5);
        defaults->setString(Policy::lastRequestedVersionKey, c.storedVersion);
        // daysAgo is negated, so 120 gives a date 120 days before kDay0, and -10 gives one ten
        // days after it.
        defaults->setDate(Policy::lastRequestedAtKey, daysAfter(kDay0, -c.daysAgo));
        EXPECT_EQ(Policy(defaults, c.running).recordSuccessAndShouldRequest(kDay0), c.asks);
        // The stored version moves to the running one only when the policy asks; a refusal must
        // leave the old record alone.
        EXPECT_EQ(defaults->string(Policy::lastRequestedVersionKey),
                  c.asks ? c.running : c.storedVersion);
    }
}

TEST(ReviewPromptPolicyTest, StoredValuesOfTheWrongKindReadAsAbsent)
{
    auto defaults = UserDefaults::inMemory();
    defaults->setInteger(Policy::successCountKey, 1);
    defaults->setString(Policy::lastRequestedAtKey, "yesterday");
    // The integer 2 resembles the running version "2". If it were read as text the versions would
    // match and block the request, so a true result shows it counts as absent.
    defaults->setInteger(Policy::lastRequestedVersionKey, 2);
    EXPECT_TRUE(Policy(defaults, "2").recordSuccessAndShouldRequest(kDay0));
}

// The count never wraps or crashes, whatever was stored.
TEST(ReviewPromptPolicyTest, TheCounterSaturatesAndSurvivesOddStoredValues)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    auto defaults = UserDefaults::inMemory();
    defaults->setInteger(Policy::successCountKey, max);
    // At the largest value, adding one would overflow a signed integer, which is undefined
    // behaviour. The count stays at the maximum and still qualifies.
    EXPECT_TRUE(Policy(defaults, "1").recordSuccessAndShouldRequest(kDay0));
    EXPECT_EQ(defaults->integer(Policy::successCountKey), max);

    defaults = UserDefaults::inMemory();
    defaults->setInteger(Policy::successCountKey, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(Policy(defaults, "1").recordSuccessAndShouldRequest(kDay0));
    // A negative count is treated as zero, so this success becomes the first and does not ask. A
    // text value below ends the same way.
    EXPECT_EQ(defaults->integer(Policy::successCountKey), 1);

    defaults = UserDefaults::inMemory();
    defaults->setString(Policy::successCountKey, "many");
    EXPECT_FALSE(Policy(defaults, "1").recordSuccessAndShouldRequest(kDay0));
    EXPECT_EQ(defaults->integer(Policy::successCountKey), 1);

    defaults = UserDefaults::inMemory();
    // Far outside the range of a 64-bit integer, so converting it directly would be undefined. It
    // has to read as no count at all.
    defaults->setDouble(Policy::successCountKey, 1e300);
    EXPECT_FALSE(Policy(defaults, "1").recordSuccessAndShouldRequest(kDay0));
}

TEST(ReviewPromptPolicyTest, AnApplicationWithoutAVersionComparesAgainstZero)
{
    // The application version is global to the process, so it is saved here and put back at the
    // end for the tests that follow.
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(Policy::defaultAppVersion(), "0");
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1"));
    EXPECT_EQ(Policy::defaultAppVersion(), "3.1");
    QCoreApplication::setApplicationVersion(before);
}

} // namespace
} // namespace varnelle
