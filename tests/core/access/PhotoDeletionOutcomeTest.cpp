/*
 * Pins how settle turns the facts of one photo delete into deleted ids, notes and a declined flag,
 * and how isNotice tells plain notices from failure texts.
 */
#include "core/access/PhotoDeletionOutcome.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

using PhotoDeletionOutcome::settle;

TEST(PhotoDeletionOutcome, Settle)
{
    const std::vector<std::string> requested{"a", "b", "c"};
    const auto goneAll = "3 photos had already left the library before the delete ran, so they "
                         "were not counted.";

    // Ids missing from the second list count as already gone. Here that is all three, so the gone
    // note stands alone, with no failure note beside it.
    EXPECT_EQ(settle(requested, {}, false, false, {}, std::nullopt),
              (PhotoDeletionOutcome::Settled{{}, {goneAll}, false}));
    EXPECT_EQ(settle(requested, {"a", "b", "c"}, false, true, {}, std::nullopt),
              (PhotoDeletionOutcome::Settled{
                  {}, {std::string(PhotoDeletionOutcome::declinedNotice)}, true}));
    // 3 requested less 2 still present gives the singular wording, placed before the failure.
    // Without an error text the general sentence is used.
    EXPECT_EQ(settle(requested, {"a", "b"}, false, false, {}, std::nullopt).notes,
              (std::vector<std::string>{
                  "1 photo had already left the library before the delete ran, so it was not "
                  "counted.",
                  "Photos: the system did not delete the selected photos."}));
    EXPECT_EQ(settle(requested, {"a", "b", "c"}, false, false, {}, "locked").notes,
              std::vector<std::string>{"Photos: locked"});

    // A true third argument outweighs the fourth, so this is not declined. Deleted is the second
    // list less the fifth: a, b, c less a, c leaves b.
    const auto partial = settle(requested, {"a", "b", "c"}, true, true, {"a", "c"}, std::nullopt);
    EXPECT_EQ(partial.deleted, std::vector<std::string>{"b"});
    EXPECT_EQ(partial.notes, std::vector<std::string>{
                                 "Photos: 2 photos are still in the library after the delete."});
    EXPECT_FALSE(partial.declined);
    EXPECT_EQ(
        settle(requested, {"a", "b", "c"}, true, false, {"b"}, std::nullopt).notes,
        std::vector<std::string>{"Photos: 1 photo is still in the library after the delete."});
}

TEST(PhotoDeletionOutcome, NoticesAreNotFailures)
{
    EXPECT_TRUE(PhotoDeletionOutcome::isNotice(PhotoDeletionOutcome::declinedNotice));
    EXPECT_TRUE(PhotoDeletionOutcome::isNotice(PhotoDeletionOutcome::goneNotice(1)));
    EXPECT_TRUE(PhotoDeletionOutcome::isNotice(PhotoDeletionOutcome::goneNotice(4)));
    EXPECT_FALSE(
        PhotoDeletionOutcome::isNotice("Photos: the system did not delete the selected photos."));
    // Sharing the closing words of a gone notice is not enough.
    EXPECT_FALSE(PhotoDeletionOutcome::isNotice("not counted."));
}

} // namespace
} // namespace varnelle
