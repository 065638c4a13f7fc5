/*
 * Exercises the decisions, texts and stored state of a recurring health check. Two rules work as a
 * pair: one decides whether a status deserves a notification, given the worst status already
 * warned about, and the other computes that memory for the next run. The text tests use fixed
 * scores, sizes, times and time zones. The store test writes through an in-memory defaults object
 * and also reads the raw keys, so the key names are fixed here too.
 */
#include "core/protection/ProtectionWatch.h"
#include "core/protection/ProtectionStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace varnelle {
namespace {

using S = HealthStatus;
using namespace std::chrono_literals;

TEST(ProtectionWatchRules, NotifiesOnlyWhenHealthGetsWorseThanLastWarned)
{
    // attention, attention, critical, critical, healthy, attention → runs 1, 3 and 6.
    const std::vector<S> runs{S::attention, S::attention, S::critical,
                              S::critical,  S::healthy,   S::attention};
    std::optional<S> alerted;
    std::vector<int> notified;
    for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
        // This has to see the memory from before the current run. If the memory were updated
        // first, it would already hold the new status and no run would notify.
        if (ProtectionWatch::shouldNotify(alerted, runs[i]))
            notified.push_back(i + 1);
        // Run 1 raises the memory from none to attention and run 3 raises it to critical. Healthy
        // in run 5 clears it, which is why attention in run 6 is news again.
        alerted = ProtectionWatch::nextAlertedStatus(alerted, runs[i]);
    }
    EXPECT_EQ(notified, (std::vector<int>{1, 3, 6}));

    // Alert memory only rises between healthy measurements.
    EXPECT_EQ(ProtectionWatch::nextAlertedStatus(S::critical, S::attention), S::critical);
    EXPECT_FALSE(ProtectionWatch::shouldNotify(S::critical, S::attention));
    EXPECT_EQ(ProtectionWatch::nextAlertedStatus(std::nullopt, S::healthy), std::nullopt);
    EXPECT_FALSE(ProtectionWatch::shouldNotify(std::nullopt, S::healthy));
}

TEST(ProtectionWatchTexts, ReadAsWritten)
{
    EXPECT_EQ(ProtectionWatch::title(S::attention), "Your computer could use a tune-up");
    EXPECT_EQ(ProtectionWatch::body(S::critical, 41),
              "Health score is 41 out of 100. Open Varnelle to see what's wrong and free up "
              "space.");
    EXPECT_EQ(ProtectionWatch::body(S::attention, 72),
              "Health score has slipped to 72 out of 100. A quick scan will show what changed.");
    EXPECT_EQ(ProtectionWatch::menuBarSummary(72, S::attention),
              "Health 72 / 100 \u2014 could use a tune-up");
    EXPECT_EQ(ProtectionWatch::menuBarSummary(std::nullopt, S::attention),
              "Open to check your computer's health");
    EXPECT_EQ(ProtectionWatch::cardStatusText(true),
              "On \u2014 checks every 6 hours and alerts you only if things get worse.");
    EXPECT_EQ(ProtectionWatch::cardStatusText(false),
              "Off \u2014 turn on to be told when your computer's health slips.");
    EXPECT_EQ(ProtectionWatch::widgetStatusLine(std::nullopt), "Open Varnelle to check");
}

TEST(ProtectionWatchTexts, StorageFiguresRefuseImpossibleValues)
{
    // The used share is (total - free) / total, so 25 free of 100 gives 0.75. A total of zero
    // can't be divided by, and free space below zero or above the total can't be real, so these
    // give no figure.
    EXPECT_EQ(ProtectionWatch::widgetStorageUsedFraction(10, 0), std::nullopt);
    EXPECT_EQ(ProtectionWatch::widgetStorageUsedFraction(25, 100), 0.75);
    EXPECT_EQ(ProtectionWatch::widgetStorageUsedFraction(101, 100), std::nullopt);
    EXPECT_EQ(ProtectionWatch::widgetStorageUsedFraction(-1, 100), std::nullopt);
    // Sizes are in decimal units, 5'000'000'000 bytes being 5 GB, with a no-break space before the
    // unit. An unusable total drops only the "of" part, not the whole line.
    EXPECT_EQ(ProtectionWatch::widgetStorageDetailLine(5'000'000'000, 10'000'000'000),
              "5\u00A0GB free of 10\u00A0GB");
    EXPECT_EQ(ProtectionWatch::widgetStorageDetailLine(5'000'000'000, 0), "5\u00A0GB free");
    EXPECT_EQ(ProtectionWatch::widgetStorageLine(std::nullopt), std::nullopt);
}

TEST(ProtectionWatchTexts, CheckedLineShowsTheDayOnlyWhenItIsNotToday)
{
    // 23:59 on 14 Nov 2023 in Berlin, seen at 00:01 the next day and at 23:59:30 the same day.
    const Date measured = std::chrono::system_clock::time_point(1'700'002'740s);
    const auto nextDay = measured + 2min;
    const auto sameDay = measured + 30s;
    const auto line =
        ProtectionWatch::widgetCheckedLine(measured, nextDay, "Europe/Berlin", "en_US");
    // Checked in pieces because the characters between date, time and PM can differ between
    // versions of the locale data.
    EXPECT_TRUE(line.starts_with("Checked Nov 14")) << line;
    EXPECT_NE(line.find("11:59"), std::string::npos) << line;
    EXPECT_NE(line.find("PM"), std::string::npos) << line;
    const auto today =
        ProtectionWatch::widgetCheckedLine(measured, sameDay, "Europe/Berlin", "de_DE");
    EXPECT_EQ(today, "Checked 23:59");
}

TEST(ProtectionStore, KeepsStateUnderItsKeysAndReadsMalformedValuesAsAbsent)
{
    auto defaults = UserDefaults::inMemory();
    ProtectionStore store(defaults);
    EXPECT_FALSE(store.isWatchEnabled());
    store.setWatchEnabled(true);
    EXPECT_EQ(defaults->boolValue("varnelle.protectionWatch.enabled"), true);

    store.setLastAlerted(S::attention);
    EXPECT_EQ(defaults->string("varnelle.protectionWatch.lastAlerted"), "attention");
    // The capital letter alone makes the stored status unreadable, and it then reads as absent.
    defaults->setString("varnelle.protectionWatch.lastAlerted", "Attention");
    EXPECT_EQ(store.lastAlerted(), std::nullopt);
    store.setLastAlerted(S::critical);
    store.clearAlertMemory();
    EXPECT_FALSE(defaults->contains("varnelle.protectionWatch.lastAlerted"));

    const Date at = std::chrono::system_clock::time_point(1'700'000'000'000ms);
    store.setLastMeasured(MeasuredScore{72, S::attention, at});
    EXPECT_EQ(store.lastMeasured(), (MeasuredScore{72, S::attention, at}));
    EXPECT_EQ(defaults->integer("varnelle.protectionWatch.lastScore.value"), 72);
    EXPECT_EQ(defaults->date("varnelle.protectionWatch.lastScore.at"), at);

    // One key of the wrong type makes the whole measurement absent.
    defaults->setString("varnelle.protectionWatch.lastScore.value", "72");
    EXPECT_EQ(store.lastMeasured(), std::nullopt);
    // Storing no measurement also removes the status and date keys, which still held good values
    // beside the malformed score, so no partial measurement stays behind.
    store.setLastMeasured(std::nullopt);
    EXPECT_FALSE(defaults->contains("varnelle.protectionWatch.lastScore.status"));
    EXPECT_FALSE(defaults->contains("varnelle.protectionWatch.lastScore.at"));
}

} // namespace
} // namespace varnelle
