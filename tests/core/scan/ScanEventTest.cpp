/*
 * Checks the scan's event type, the figures a summary derives from its categories and the short
 * texts shown while a scan runs. An event carries one payload, which is read back by its type, and
 * its kind follows from that payload. The texts clamp counts that are out of range and leave out
 * figures that are unknown or not positive.
 */
#include "core/scan/ScanEvent.h"
#include "core/scan/ScanEventCopy.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

ScanCategory category(std::string id, Section section, std::vector<std::int64_t> sizes,
                      bool removable = true)
{
    ScanCategory c;
    c.id = std::move(id);
    c.section = section;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        ScanItem item;
        item.id = c.id + ":" + std::to_string(i);
        item.bytes = sizes[i];
        item.isRemovable = removable;
        item.countsTowardTotal = i % 2 == 0; // totals ignore this flag
        c.items.push_back(item);
    }
    return c;
}

TEST(ScanEvent, KindsFollowCaseOrderAndCarryTheirPayload)
{
    const auto skipped =
        ScanEvent::scopeSkipped("/mnt/nfs", ScanScope::Exclusion::networkFilesystem);
    EXPECT_EQ(skipped.kind(), ScanEvent::Kind::scopeSkipped);
    EXPECT_EQ(skipped.get<ScanEvent::ScopeSkipped>().reason,
              ScanScope::Exclusion::networkFilesystem);
    // Asking for a payload the event does not hold gives null, so a caller can test for a type
    // without knowing the kind.
    EXPECT_EQ(skipped.getIf<ScanEvent::Failed>(), nullptr);

    const auto failed = ScanEvent::failed(Section::clutter, "Couldn't check Pellwick.");
    EXPECT_EQ(failed.kind(), ScanEvent::Kind::failed);
    EXPECT_EQ(name(failed.kind()), "failed");
    EXPECT_EQ(ScanEvent::progress(1, std::nullopt).kind(), ScanEvent::Kind::progress);
    EXPECT_EQ(ScanEvent::cancelled({}).kind(), ScanEvent::Kind::cancelled);
    EXPECT_EQ(name(ScanEvent::Kind::sectionStarted), "sectionStarted");
}

TEST(ScanSummary, DerivedTotals)
{
    const ScanSummary empty{std::nullopt, {}, true};
    EXPECT_TRUE(empty.categoriesBySection().empty());
    EXPECT_EQ(empty.itemCount(), 0);
    EXPECT_EQ(empty.reclaimableBytes(), 0);
    EXPECT_EQ(empty.totalBytes(), 0);

    const ScanSummary run{std::nullopt,
                          {category("cleanup.a", Section::cleanup, {10, 20}),
                           category("clutter.b", Section::clutter, {5}, /*removable*/ false),
                           category("cleanup.c", Section::cleanup, {1, 2, 3})},
                          false};
    EXPECT_EQ(run.itemCount(), 6);
    // 30 + 5 + 6 = 41. If the alternating countsTowardTotal flag were obeyed, the sum would be 10
    // + 5 + 1 + 3 = 19.
    EXPECT_EQ(run.totalBytes(), 41);
    // The clutter category is not removable, so its 5 bytes drop out: 41 - 5 = 36.
    EXPECT_EQ(run.reclaimableBytes(), 36);
    const auto bySection = run.categoriesBySection();
    ASSERT_EQ(bySection.size(), 2u);
    ASSERT_EQ(bySection.at(Section::cleanup).size(), 2u);
    // Categories keep the run's order within their section, even with another section's category
    // between them.
    EXPECT_EQ(bySection.at(Section::cleanup)[0].id, "cleanup.a");
    EXPECT_EQ(bySection.at(Section::cleanup)[1].id, "cleanup.c");
    // The two summaries differ in the last flag alone. The inner parentheses stop the preprocessor
    // from splitting the macro argument at the commas in the braces.
    EXPECT_NE(run, (ScanSummary{std::nullopt, run.categories, true}));
}

TEST(ScanEventCopy, FractionAndProgressLabel)
{
    EXPECT_EQ(ScanEventCopy::fraction(5, 3), 1.0);
    EXPECT_EQ(ScanEventCopy::fraction(-1, 3), 0.0);
    EXPECT_EQ(ScanEventCopy::fraction(1, 4), 0.25);
    // A total of zero gives no fraction, just like a missing one, so nothing is divided by zero.
    EXPECT_EQ(ScanEventCopy::fraction(1, 0), std::nullopt);
    EXPECT_EQ(ScanEventCopy::fraction(1, std::nullopt), std::nullopt);

    EXPECT_EQ(ScanEventCopy::progressLabel(5, 3), "3 of 3");
    EXPECT_EQ(ScanEventCopy::progressLabel(2, 12000), "2 of 12000");
    EXPECT_EQ(ScanEventCopy::progressLabel(1, 0), "Measuring\u2026");
    EXPECT_EQ(ScanEventCopy::progressLabel(1, std::nullopt), "Measuring\u2026");
    EXPECT_EQ(ScanEventCopy::findingItems, "Finding items\xE2\x80\xA6");
}

TEST(ScanEventCopy, LiveDetail)
{
    EXPECT_EQ(ScanEventCopy::liveDetail(1, 0, true), "1 item");
    EXPECT_EQ(ScanEventCopy::liveDetail(0, 0, false), "0 items \xE2\x80\x94 still finding");
    EXPECT_EQ(ScanEventCopy::liveDetail(12, 3'400'000, true), "12 items \xC2\xB7 3.4\u00A0MB");
    EXPECT_EQ(ScanEventCopy::liveDetail(2, 1, false),
              "2 items \xC2\xB7 1\u00A0byte \xE2\x80\x94 still finding");
    EXPECT_EQ(ScanEventCopy::liveDetail(3, -50, true), "3 items");
}

} // namespace
} // namespace varnelle
