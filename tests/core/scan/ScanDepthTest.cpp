/*
 * Checks small decisions and the sentences around a scan: how deep it goes, which sections it
 * plans, what is said when photos are not fully covered, and how sizes are put in everyday terms.
 * These are calls with plain values, without a real scan or photo library. Most tests sit on the
 * boundary where a wording changes, so the tables show both the last value of one phrase and the
 * first of the next. The cloud text at the end combines the size format with the everyday
 * comparison.
 */
#include "core/access/PhotoScanCoverage.h"
#include "core/scan/CloudCleanupCopy.h"
#include "core/scan/CoverageNotice.h"
#include "core/scan/ScanDepth.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/HumanScale.h"

#include <gtest/gtest.h>

#include <limits>

namespace varnelle {
namespace {

TEST(ScanDepth, ResolveFallsBackToExtensive)
{
    EXPECT_EQ(resolveScanDepth(std::string("quick")), ScanDepth::quick);
    EXPECT_EQ(resolveScanDepth(std::string("regular")), ScanDepth::regular);
    EXPECT_EQ(resolveScanDepth(std::string("extensive")), ScanDepth::extensive);
    // Matching is exact, so a capital letter or a leading space is enough to miss.
    // scanDepthFromRaw() reports the miss, while resolveScanDepth() hides it behind the deepest
    // scan.
    for (const char* bad : {"", "Quick", " quick", "deep"}) {
        EXPECT_EQ(resolveScanDepth(std::string(bad)), ScanDepth::extensive) << bad;
        EXPECT_EQ(scanDepthFromRaw(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(resolveScanDepth(std::nullopt), ScanDepth::extensive);
    EXPECT_EQ(label(ScanDepth::regular), "Regular scan");
}

TEST(ScanDepth, PlannedSectionsKeepTheOrder)
{
    using S = Section;
    EXPECT_EQ(sections(ScanDepth::extensive),
              (std::vector<S>{S::cleanup, S::protection, S::performance, S::applications,
                              S::clutter, S::duskmap}));
    // The filter removes sections without reordering the rest. If it refuses everything, the plan
    // is empty and no default section is put in.
    EXPECT_EQ(plannedSections(ScanDepth::quick, [](S s) { return s != S::protection; }),
              (std::vector<S>{S::cleanup, S::performance}));
    EXPECT_TRUE(plannedSections(ScanDepth::regular, [](S) { return false; }).empty());
    // Every deeper list starts with the shallower one.
    const auto quick = sections(ScanDepth::quick);
    const auto regular = sections(ScanDepth::regular);
    // This form of std::equal reads as many elements from the second list as the first one has, so
    // regular must be at least as long as quick.
    EXPECT_TRUE(std::equal(quick.begin(), quick.end(), regular.begin()));
}

TEST(CoverageNotice, OrbAndRescan)
{
    EXPECT_EQ(CoverageNotice::photosOrb(PhotosAccessStatus::notDetermined),
              (CoverageNotice::OrbNotice{"Grant Photos access", "Photos not scanned", false}));
    EXPECT_EQ(CoverageNotice::photosOrb(PhotosAccessStatus::denied),
              (CoverageNotice::OrbNotice{"Open Settings", "Photos not scanned", true}));

    // An empty reason is enough to mark a gap. A rescan needs both that gap and authorized access:
    // either one alone gives false, because scanning again without access would leave the same
    // gap.
    ScanCategory skipped;
    skipped.notScannedReason = "";
    const std::vector<ScanCategory> withGap{ScanCategory{}, skipped};
    EXPECT_TRUE(CoverageNotice::shouldRescan(withGap, PhotosAccessStatus::authorized));
    EXPECT_FALSE(CoverageNotice::shouldRescan(withGap, PhotosAccessStatus::denied));
    EXPECT_FALSE(CoverageNotice::shouldRescan(withGap, PhotosAccessStatus::notDetermined));
    EXPECT_FALSE(CoverageNotice::shouldRescan({ScanCategory{}}, PhotosAccessStatus::authorized));
}

// The arguments are the item count, the limit, whether the limit was reached, and whether just
// shared photos are visible. Once the limit was reached the sentence quotes it and ignores the
// count, so 9 with a limit of 500 reads "500". The singular is used for exactly 1; zero takes the
// plural.
TEST(PhotoScanCoverage, Sentences)
{
    namespace P = PhotoScanCoverage;
    EXPECT_EQ(P::scopeNote(1, 500, false, false), "Scanned your entire photo library (1 item)");
    EXPECT_EQ(P::scopeNote(0, 500, false, false), "Scanned your entire photo library (0 items)");
    EXPECT_EQ(P::scopeNote(9, 500, true, false),
              "Scanned the most recent 500 items in your library, not the full library");
    EXPECT_EQ(P::scopeNote(1, 500, false, true),
              "Scanned the 1 photo or video you chose to share with Varnelle \u2014 not your "
              "whole library");
    EXPECT_EQ(P::scopeNote(0, 500, false, true),
              "Scanned the 0 photos and videos you chose to share with Varnelle \u2014 not your "
              "whole library");
    EXPECT_EQ(P::scopeNote(9, 500, true, true),
              "Scanned the most recent 500 of the photos and videos you chose to share with "
              "Varnelle \u2014 not your whole library");
    // When both flags are set, the shared wording wins over the estimate.
    EXPECT_EQ(P::storageLabel(true, true), "Photos shared with Varnelle");
    EXPECT_EQ(P::storageLabel(true, false), "Photos Library (estimate)");
    EXPECT_EQ(P::storageLabel(false, false), "Photos Library");
    EXPECT_EQ(P::storageDetail(3, 500, false, false), "Sum of all photo/video resource sizes");
    // The detail follows the same rule as the scope note: the limit of 500 is quoted here, and the
    // count of 3 in the next case, where the limit was not reached.
    EXPECT_EQ(P::storageDetail(3, 500, true, false),
              "Estimated from your most recent 500 items \u2014 not the full library");
    EXPECT_EQ(P::storageDetail(3, 500, false, true),
              "Only the 3 photos and videos you chose to share with Varnelle \u2014 not your "
              "whole library");
}

// Quotients are rounded down. Photos count in steps of 4'000'000 bytes, so 1'099'999'999 gives
// 274. From 1'100'000'000 that same amount is one hour of calls, and 7'999'999'999 gives 7 hours.
// Movies count in steps of 4'000'000'000 but start at 8'000'000'000, so the phrase begins at two
// and needs no singular. Zero and negative sizes share one phrase.
TEST(HumanScale, ComparisonBounds)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "nothing at all"},
        {0, "nothing at all"},
        {1, "less than a single photo"},
        {3'999'999, "less than a single photo"},
        {4'000'000, "about 1 photo"},
        {7'999'999, "about 1 photo"},
        {8'000'000, "about 2 photos"},
        {1'099'999'999, "about 274 photos"},
        {1'100'000'000, "about 1 hour of video calls"},
        {2'199'999'999, "about 1 hour of video calls"},
        {2'200'000'000, "about 2 hours of video calls"},
        {7'999'999'999, "about 7 hours of video calls"},
        {8'000'000'000, "about 2 HD movies"},
        {11'999'999'999, "about 2 HD movies"},
        {12'000'000'000, "about 3 HD movies"},
        {std::numeric_limits<std::int64_t>::max(), "about 2305843009 HD movies"},
    };
    for (const auto& [bytes, phrase] : cases)
        EXPECT_EQ(HumanScale::comparison(bytes), phrase) << bytes;
}

TEST(HumanScale, ShareAndSized)
{
    const std::string label = "your disk";
    // Without a whole there is nothing to divide by, and a negative part makes no sense as a
    // share, so both give no text at all.
    EXPECT_EQ(HumanScale::share(1, 0, label), std::nullopt);
    EXPECT_EQ(HumanScale::share(-1, 1000, label), std::nullopt);
    EXPECT_EQ(HumanScale::share(1, 1000, label), "under 1% of your disk");
    // 5 of 1000 is 0.5%, which would round up to 1, but a share below one percent is put into
    // words first. From there halves round up: 25 of 1000 is 2.5% and reads 3%. An exact zero
    // stays "0%" and is not "under 1%".
    EXPECT_EQ(HumanScale::share(5, 1000, label), "under 1% of your disk");
    EXPECT_EQ(HumanScale::share(10, 1000, label), "1% of your disk");
    EXPECT_EQ(HumanScale::share(25, 1000, label), "3% of your disk");
    EXPECT_EQ(HumanScale::share(0, 1000, label), "0% of your disk");
    // Shares above the whole are not cut off at 100%.
    EXPECT_EQ(HumanScale::share(2500, 1000, label), "250% of your disk");
    // Multiplying this part by 100 would overflow int64, so the result stops at the largest value
    // and does not wrap.
    EXPECT_EQ(HumanScale::share(std::numeric_limits<std::int64_t>::max(), 1, label),
              std::to_string(std::numeric_limits<std::int64_t>::max()) + "% of your disk");
    EXPECT_EQ(HumanScale::sized(8'000'000), formattedBytes(8'000'000) + " \u2014 about 2 photos");
}

TEST(CloudCleanupCopy, Verdicts)
{
    const auto empty = CloudCleanupCopy::verdict(0, "Mac");
    EXPECT_EQ(empty.headline, "Your cloud apps aren't holding any cache here.");
    EXPECT_EQ(empty.support, "Varnelle found no Dropbox or cloud-drive cache on this Mac.");
    // A negative size gives the same verdict as zero, so it never reaches the size text.
    EXPECT_EQ(CloudCleanupCopy::verdict(-4, "Mac"), empty);
    // One byte is already enough for the other verdict. The device word is passed in and placed in
    // the sentence, and the support line takes its comparison from the same phrases as HumanScale.
    const auto one = CloudCleanupCopy::verdict(1, "Mac");
    EXPECT_EQ(one.headline, formattedBytes(1) + " of cloud-app cache sits on this Mac.");
    EXPECT_EQ(one.support,
              "That's less than a single photo. Manage offline copies from each provider's own "
              "app.");
}

} // namespace
} // namespace varnelle
