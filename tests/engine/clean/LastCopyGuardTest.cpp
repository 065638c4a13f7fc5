/*
 * Checks which selected items LastCopyGuard::heldBack keeps out of a deletion so that a set of
 * identical files does not lose its last copy. Each case turns its selected paths into ScanItems
 * and passes them on with the sets and an existence callback. No disk is read: a path counts as
 * present unless the case lists it in gone.
 */
#include "engine/clean/LastCopyGuard.h"

#include <gtest/gtest.h>

#include <set>

using namespace varnelle;

namespace {

ScanItem item(const std::string& path)
{
    ScanItem out;
    out.id = "x:" + path;
    out.path = path;
    // For "/h/Downloads/a" this gives "a". Without a slash, rfind returns npos, adding 1 wraps to
    // 0, and the whole path is used.
    out.displayName = path.substr(path.rfind('/') + 1);
    out.isRemovable = true;
    return out;
}

struct Case {
    const char* name;
    std::vector<std::string> selected;
    std::vector<std::vector<std::string>> sets;
    std::set<std::string> gone;
    // Indexes into selected, not into a set, compared in order.
    std::vector<std::size_t> held;
};

} // namespace

TEST(LastCopyGuard, HoldsBackOneItemOnlyWhenEveryCopyLeftWouldGo)
{
    // Order matters: the first path is the copy to keep. With Desktop at index 0 and Downloads at
    // index 1 both selected, index 1 is held.
    const std::vector<std::vector<std::string>> pair{{"/h/Downloads/a", "/h/Desktop/a"}};
    const std::vector<Case> cases{
        {"both copies selected: the kept copy stays",
         {"/h/Desktop/a", "/h/Downloads/a"},
         pair,
         {},
         {1}},
        {"only the surplus copy selected", {"/h/Desktop/a"}, pair, {}, {}},
        {"the other copy is gone already", {"/h/Downloads/a"}, pair, {"/h/Desktop/a"}, {0}},
        {"every copy gone: nothing to keep",
         {"/h/Downloads/a"},
         pair,
         {"/h/Desktop/a", "/h/Downloads/a"},
         {}},
        {"a folder takes the kept copy: the other copy's own item stays",
         {"/h/Downloads", "/h/Desktop/a"},
         pair,
         {},
         {1}},
        {"one folder takes every copy: it stays", {"/h"}, pair, {}, {0}},
        {"a folder of a similar name takes nothing", {"/h/Download", "/h/Desktop/a"}, pair, {}, {}},
        {"three copies, two selected",
         {"/h/Desktop/b", "/h/Documents/b"},
         {{"/h/Downloads/b", "/h/Desktop/b", "/h/Documents/b"}},
         {},
         {}},
        {"two sets, each kept once",
         {"/h/Downloads/a", "/h/Desktop/a", "/h/x/b", "/h/y/b"},
         {pair[0], {"/h/x/b", "/h/y/b"}},
         {},
         {0, 2}},
    };
    for (const auto& c : cases) {
        std::vector<ScanItem> items;
        for (const auto& path : c.selected)
            items.push_back(item(path));
        const auto held = LastCopyGuard::heldBack(
            items, c.sets, [&](const std::string& path) { return !c.gone.contains(path); });
        EXPECT_EQ(held, c.held) << c.name;
    }
}
