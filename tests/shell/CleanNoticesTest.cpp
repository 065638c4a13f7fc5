/*
 * Checks that what one clean removed also leaves the other results that list it, and that the
 * Trash figures stay right afterwards. CleanedItems is built from the items asked for and the
 * engine's result, then applied to a list of categories; CleanNotices carries it to the pages that
 * share the same services; TrashCategory puts a newly measured Trash into a result. The first
 * tests call these directly on hand-made categories. The page tests script an engine, scan, clean,
 * and then spin the event loop until the models settle, because scans and cleans end on later
 * turns of the loop.
 */
#include "ShellTestSupport.h"

#include "core/capabilities/TrashMeasuring.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/SectionFindingsModel.h"
#include "shell/TrashCategory.h"

#include <QCoroTask>

#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// Items are removable and ticked by default, so a scan selects all of them and the selected counts
// below start at the full number.
ScanItem item(std::string id, std::string path, std::int64_t bytes = 100)
{
    ScanItem i;
    i.id = id;
    i.path = std::move(path);
    // Takes what follows the last slash, so "/h/.cache/pip" gives "pip". A path with no slash is
    // kept whole, since npos + 1 wraps to 0.
    i.displayName = i.path.substr(i.path.rfind('/') + 1);
    i.bytes = bytes;
    i.isRemovable = true;
    i.isSelectedByDefault = true;
    return i;
}

ScanCategory category(std::string id, std::vector<ScanItem> items)
{
    ScanCategory c;
    c.id = std::move(id);
    // Reads c.id because the parameter has already been moved from.
    c.title = c.id;
    c.items = std::move(items);
    return c;
}

// Flattens the ids in category order, then item order, so comparing two lists checks the order as
// well. Emptied categories leave no trace here and need a check of their own.
std::vector<std::string> idsOf(const std::vector<ScanCategory>& categories)
{
    std::vector<std::string> out;
    for (const auto& c : categories)
        for (const auto& i : c.items)
            out.emplace_back(i.id.view());
    return out;
}

CleanupResult removed(std::vector<std::string> ids)
{
    CleanupResult result;
    // The count is taken before the next line moves the ids away.
    result.removedItemCount = static_cast<std::int64_t>(ids.size());
    result.removedItemIDs = std::move(ids);
    result.movedToTrash = true;
    return result;
}

TEST(CleanedItems, TakesWhatACleanRemovedOutOfAnyResultThatListsIt)
{
    // The same files appear under different ids and categories, as separate scans would list them.
    // "thumbnailsX" shares its leading text with "thumbnails" but does not lie inside it, so
    // comparing paths by prefix alone would wrongly take it.
    const std::vector<ScanCategory> listed{
        category("cleanup.userCaches", {item("cache:/h/.cache/thumbnails", "/h/.cache/thumbnails"),
                                        item("cache:/h/.cache/pip", "/h/.cache/pip")}),
        category("clutter.large",
                 {item("large:/h/.cache/thumbnails/big.png", "/h/.cache/thumbnails/big.png"),
                  item("large:/h/.cache/thumbnailsX", "/h/.cache/thumbnailsX")}),
        category("protection.threats",
                 {item("threat:/h/.config/autostart/x.desktop", "/h/.config/autostart/x.desktop")}),
        category("cleanup.trash", {item("trash:/h/.local/share/Trash/files/a", "/h/T/a")}),
    };
    struct Case {
        const char* what;
        std::vector<ScanItem> asked;
        std::vector<std::string> removedIDs;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases{
        {"by its own id, with what lay inside it; a longer name beside it stays",
         {listed[0].items[0]},
         {"cache:/h/.cache/thumbnails"},
         {"cache:/h/.cache/pip", "large:/h/.cache/thumbnailsX",
          "threat:/h/.config/autostart/x.desktop", "trash:/h/.local/share/Trash/files/a"}},
        {"a login item resolved elsewhere leaves the startup threats by its path",
         {item("login:/h/.config/autostart/x.desktop", "/h/.config/autostart/x.desktop")},
         {"login:/h/.config/autostart/x.desktop"},
         {"cache:/h/.cache/thumbnails", "cache:/h/.cache/pip", "large:/h/.cache/thumbnails/big.png",
          "large:/h/.cache/thumbnailsX", "trash:/h/.local/share/Trash/files/a"}},
        {"an item the clean held back stays", {listed[0].items[1]}, {}, idsOf(listed)},
    };
    for (const auto& c : cases) {
        // The result built here carries ids and no paths, so the paths needed to match other
        // categories come from the items asked for.
        const auto what = CleanedItems::from(c.asked, removed(c.removedIDs));
        EXPECT_EQ(idsOf(what.applied(listed)), c.left) << c.what;
        // The two must agree: touches is true exactly when applied would take something out.
        EXPECT_EQ(what.touches(listed), c.left != idsOf(listed)) << c.what;
        // The result says movedToTrash in each case, even the one where nothing went, so the flag
        // has to follow the removed ids.
        EXPECT_EQ(what.trashChanged, !c.removedIDs.empty()) << c.what;
        EXPECT_EQ(what.applied(listed).size(), listed.size()) << "emptied categories stay";
    }

    // Empty Trash: the Trash's items go, nothing else.
    const auto emptied = CleanedItems::emptiedTrash().applied(listed);
    // Index 3 is the Trash category, which stays in the list when emptied.
    EXPECT_TRUE(emptied[3].items.empty());
    // Six items were listed and one was in the Trash, so five remain.
    EXPECT_EQ(idsOf(emptied).size(), idsOf(listed).size() - 1);
}

TEST(TrashCategory, ReplacesTheListedTrashOrAddsItInScanOrder)
{
    const auto fresh =
        category("cleanup.trash", {item("trash:/t/a", "/t/a"), item("trash:/t/b", "/t/b")});
    // Writes each category as "id:count", which shows its place and whether the fresh Trash got
    // in: the old one counts 1, the fresh one 2.
    auto ids = [](const std::vector<ScanCategory>& cs) {
        std::vector<std::string> out;
        for (const auto& c : cs)
            out.push_back(c.id + ":" + std::to_string(c.items.size()));
        return out;
    };
    const auto caches = category("cleanup.userCaches", {item("c", "/c")});
    const auto logs = category("cleanup.logs", {item("l", "/l")});
    const auto dev = category("cleanup.devJunk", {item("d", "/d")});
    const auto oldTrash = category("cleanup.trash", {item("trash:/t/a", "/t/a")});

    EXPECT_EQ(
        ids(TrashCategory::replaced({caches, oldTrash, dev}, fresh)),
        (std::vector<std::string>{"cleanup.userCaches:1", "cleanup.trash:2", "cleanup.devJunk:1"}));
    // With no Trash listed, the fresh one goes after the caches and logs and before the developer
    // junk.
    EXPECT_EQ(ids(TrashCategory::replaced({caches, logs, dev}, fresh)),
              (std::vector<std::string>{"cleanup.userCaches:1", "cleanup.logs:1", "cleanup.trash:2",
                                        "cleanup.devJunk:1"}));
    // Nothing that precedes the Trash is listed, so it comes first.
    EXPECT_EQ(ids(TrashCategory::replaced({dev}, fresh)),
              (std::vector<std::string>{"cleanup.trash:2", "cleanup.devJunk:1"}));
    // An empty Trash empties a listed category and adds none.
    EXPECT_EQ(ids(TrashCategory::replaced({caches, oldTrash}, category("cleanup.trash", {}))),
              (std::vector<std::string>{"cleanup.userCaches:1", "cleanup.trash:0"}));
    EXPECT_EQ(ids(TrashCategory::replaced({caches}, category("cleanup.trash", {}))),
              (std::vector<std::string>{"cleanup.userCaches:1"}));
}

// A startup item disabled from the Performance page's login items leaves the Protection
// result shown at the same time, and its counts follow; the selection drops it too.
TEST(CleanNotices, AResolveOnOnePageLeavesTheProtectionResultOfAnother)
{
    // Both pages list this one path under different ids, "threat:" and "login:", so the Protection
    // result can lose it by path alone.
    const std::string entry = "/home/p/.config/autostart/updater.desktop";
    auto engine = std::make_shared<ShellEngine>();
    engine->script(Section::protection, [entry](auto&, auto) {
        return std::vector<ScanCategory>{
            category("protection.threats", {item("threat:" + entry, entry),
                                            item("threat:/home/p/.config/autostart/b.desktop",
                                                 "/home/p/.config/autostart/b.desktop")})};
    });
    engine->script(Section::performance, [entry](auto&, auto) {
        return std::vector<ScanCategory>{
            category("performance.loginItems", {item("login:" + entry, entry)})};
    });
    engine->cleanScript = [](const std::vector<ScanItem>& items, std::stop_token) {
        std::vector<std::string> ids;
        for (const auto& i : items)
            ids.emplace_back(i.id.view());
        return removed(ids);
    };
    AppEnvironment env{scriptedServices(engine)};
    SectionFindingsModel protection(Section::protection, env);
    SectionFindingsModel login(Section::performance, env);
    // Each page is brought to its results before the next one scans, so both show theirs when the
    // clean begins.
    for (auto* model : {&protection, &login}) {
        auto task = model->scan();
        ASSERT_TRUE(spinUntil(
            [&] { return std::holds_alternative<SectionFindingsModel::Results>(model->phase()); }));
    }
    ASSERT_EQ(protection.removableCount(), 2);
    ASSERT_EQ(protection.selectedCount(), 2);

    auto clean = login.cleanSelected();
    // The other page's update and the end of the clean are separate events, so the wait covers
    // both.
    ASSERT_TRUE(spinUntil([&] { return protection.removableCount() == 1 && !login.isCleaning(); }));
    const auto& left = std::get<SectionFindingsModel::Results>(protection.phase()).categories;
    EXPECT_EQ(idsOf(left), std::vector<std::string>{"threat:/home/p/.config/autostart/b.desktop"});
    EXPECT_EQ(protection.selectedCount(), 1);
    // One item is left, at the default 100 bytes of item().
    EXPECT_EQ(protection.totalReclaimableBytes(), 100);
    EXPECT_EQ(login.removableCount(), 0);
}

// A clean is told to every window of its application and to nothing else in the process: a
// second set of services (another application, or the next test) keeps its results.
TEST(CleanNotices, ReachTheWindowsOfTheirOwnServicesOnly)
{
    const std::string path = "/home/p/.cache/thumbnails";
    auto engine = std::make_shared<ShellEngine>();
    engine->script(Section::cleanup, [path](auto&, auto) {
        return std::vector<ScanCategory>{category("cleanup.userCaches", {item("c", path)})};
    });
    engine->cleanScript = [](const std::vector<ScanItem>&, std::stop_token) {
        return removed({"c"});
    };
    // Both windows are built from this one set of services, which is what links them. The other
    // application gets a set of its own around the same engine, so sharing an engine is shown not
    // to be enough.
    const AppServices services = scriptedServices(engine);
    AppEnvironment window{services};
    AppEnvironment otherWindow{services};
    AppEnvironment otherApplication{scriptedServices(engine)};
    SectionFindingsModel here(Section::cleanup, window);
    SectionFindingsModel there(Section::cleanup, otherWindow);
    SectionFindingsModel elsewhere(Section::cleanup, otherApplication);
    for (auto* model : {&here, &there, &elsewhere}) {
        auto task = model->scan();
        ASSERT_TRUE(spinUntil([&] { return model->removableCount() == 1; }));
    }

    auto clean = here.cleanSelected();
    ASSERT_TRUE(spinUntil([&] { return there.removableCount() == 0 && !here.isCleaning(); }));
    EXPECT_EQ(here.removableCount(), 0);
    // It lists the same id and path as the other two, so only the separate services can explain
    // why its item stays.
    EXPECT_EQ(elsewhere.removableCount(), 1);
}

TEST(TrashCategory, SinceScanKeepsOnlyWhatTheScanListed)
{
    // The second item has an empty path, which makes its id the one thing to match it by.
    const auto listed = TrashCategory::listed(
        {category("cleanup.userCaches", {item("c", "/c")}),
         category("cleanup.trash", {item("trash:/t/a", "/t/a"), item("trash:/t/b", "")})});
    ASSERT_TRUE(listed.has_value());
    // The Trash as it is later: the two items of the scan and one that arrived since.
    const auto now = category("cleanup.trash", {item("trash:/t/a", "/t/a"), item("trash:/t/b", ""),
                                                item("trash:/t/moved", "/t/moved")});
    EXPECT_EQ(idsOf({TrashCategory::sinceScan(now, listed)}),
              (std::vector<std::string>{"trash:/t/a", "trash:/t/b"}))
        << "by path, and by id where there is none";
    EXPECT_TRUE(TrashCategory::sinceScan(now, TrashCategory::listed({})).items.empty())
        << "a result that listed no Trash counts none of it";
}

// An engine whose clean moves items into a Trash it measures again, as the machine's does.
class TrashEngine : public ShellEngine, public TrashMeasuring {
public:
    // Returns a copy made under the lock, so the caller's category does not change when setTrash
    // runs on another thread.
    ScanCategory measureTrash(std::stop_token) override
    {
        std::lock_guard lock(mutex);
        ++measures;
        return trash;
    }
    // Replaces the items alone; the category keeps its id and its "measured" title, which the
    // tests look for.
    void setTrash(std::vector<ScanItem> items)
    {
        std::lock_guard lock(mutex);
        trash.items = std::move(items);
    }
    std::mutex mutex;
    ScanCategory trash = [] {
        auto c = category(std::string(TrashCategory::id), {});
        c.title = "measured"; // tells a measure from the scan's category
        return c;
    }();
    // Atomic because a test reads it without taking the lock.
    std::atomic<int> measures{0};
};

// After its clean the cleanup page speaks of what is left: what the clean moved sits in the
// Trash now, but it is the clean's outcome, not something the page found to remove, so the
// figures drop by what moved. Emptying the Trash then takes what the scan found there too.
TEST(CleanNotices, TheCleanupPagesFiguresDropByWhatItsCleanMovedToTheTrash)
{
    auto engine = std::make_shared<TrashEngine>();
    // The sizes add up to 420,700,000 bytes: 6,500,000 already in the Trash, 400,000,000 of cache
    // and 14,200,000 of log. Cleaning the last two moves 414,200,000 and must leave 6,500,000.
    const ScanItem old = item("trash:/h/T/files/old.iso", "/h/T/files/old.iso", 6'500'000);
    const ScanItem cache = item("cache:/h/.cache/pip", "/h/.cache/pip", 400'000'000);
    const ScanItem log = item("log:/h/.local/state/x.log", "/h/.local/state/x.log", 14'200'000);
    engine->setTrash({old});
    engine->script(Section::cleanup, [&](auto&, auto) {
        return std::vector<ScanCategory>{category("cleanup.userCaches", {cache, log}),
                                         category(std::string(TrashCategory::id), {old})};
    });
    // Captures the engine by reference: a copied shared_ptr kept inside the engine's own script
    // would make the engine own itself, and it would never be freed.
    engine->cleanScript = [&](const std::vector<ScanItem>& items, std::stop_token) {
        std::vector<ScanItem> trash{old};
        std::vector<std::string> ids;
        for (const auto& i : items) {
            ids.emplace_back(i.id.view());
            // Each cleaned item turns up in the Trash under a new id and path, so "/h/.cache/pip"
            // becomes "trash:/h/T/files/pip".
            trash.push_back(
                item("trash:/h/T/files/" + i.displayName, "/h/T/files/" + i.displayName, i.bytes));
        }
        // Set before the clean answers, so a measure made after it finds all three items.
        engine->setTrash(trash);
        auto result = removed(ids);
        result.movedBytes = 414'200'000;
        return result;
    };
    AppEnvironment env{scriptedServices(engine)};
    SectionFindingsModel page(Section::cleanup, env);
    auto scan = page.scan();
    ASSERT_TRUE(spinUntil([&] { return page.removableCount() == 3; }));
    ASSERT_EQ(page.totalReclaimableBytes(), 420'700'000);

    // Names the two items explicitly, because the scanned Trash item is ticked as well and would
    // otherwise be cleaned with them.
    auto clean = page.cleanSelected(std::vector<ScanItem>{cache, log});
    // Gives the ids of the Trash category once the measured one is in place. It stays empty while
    // the page shows no results or still has the scan's own category, whose title is its id, so
    // the wait below cannot end too early.
    const auto trashListed = [&] {
        const auto* results = std::get_if<SectionFindingsModel::Results>(&page.phase());
        std::vector<std::string> ids;
        for (const auto& c : results ? results->categories : std::vector<ScanCategory>{})
            if (c.id == TrashCategory::id && c.title == "measured")
                for (const auto& i : c.items)
                    ids.emplace_back(i.id.view());
        return ids;
    };
    // The Trash as measured after the clean has replaced the scanned one.
    ASSERT_TRUE(spinUntil([&] { return !page.isCleaning() && !trashListed().empty(); }));
    // The engine measured three items, but pip and x.log were not in the scan's Trash and are left
    // out of the page. Counting them would bring the total back to 420,700,000.
    EXPECT_EQ(trashListed(), std::vector<std::string>{"trash:/h/T/files/old.iso"});
    EXPECT_EQ(page.totalReclaimableBytes(), 6'500'000);

    // The engine's Trash is emptied before the notice goes out, so a measure that follows the
    // notice finds nothing either.
    engine->setTrash({});
    env.cleanNotices().announce(CleanedItems::emptiedTrash());
    ASSERT_TRUE(spinUntil([&] { return page.totalReclaimableBytes() == 0; }));
    EXPECT_EQ(page.removableCount(), 0);
}

} // namespace

// A page's own clean reaches its results once, from its outcome, and every other page once,
// from the notice: each cleanup page measures its Trash once. What went leaves the page that
// cleaned it by path too, where a folder it moved held another listed item.
TEST(CleanNotices, AnOwnCleanIsAppliedOnceHereAndOnceOnEveryOtherPage)
{
    auto engine = std::make_shared<TrashEngine>();
    const ScanItem old = item("trash:/h/T/files/old.iso", "/h/T/files/old.iso", 6'500'000);
    const ScanItem pip = item("cache:/h/.cache/pip", "/h/.cache/pip", 400'000'000);
    // Lies inside the pip folder but has its own id and category. The clean reports just the
    // folder's id, so this one can leave the results by its path alone.
    const ScanItem wheels = item("large:/h/.cache/pip/wheels", "/h/.cache/pip/wheels", 90'000);
    engine->setTrash({old});
    engine->script(Section::cleanup, [&](auto&, auto) {
        return std::vector<ScanCategory>{category("cleanup.userCaches", {pip}),
                                         category("cleanup.largeFiles", {wheels}),
                                         category(std::string(TrashCategory::id), {old})};
    });
    engine->cleanScript = [](const std::vector<ScanItem>&, std::stop_token) {
        return removed({"cache:/h/.cache/pip"});
    };
    // Both pages share one environment, so the notice of a clean on either can reach the other.
    AppEnvironment env{scriptedServices(engine)};
    SectionFindingsModel here(Section::cleanup, env);
    SectionFindingsModel there(Section::cleanup, env);
    for (auto* page : {&here, &there}) {
        auto scan = page->scan();
        ASSERT_TRUE(spinUntil([&] { return page->removableCount() == 3; }));
    }
    int ended = 0;
    QObject::connect(&here, &SectionFindingsModel::cleanFinished, [&] { ++ended; });
    // True once the page shows a Trash that came from the engine's measure and not from the scan.
    const auto measured = [](const SectionFindingsModel& page) {
        const auto* results = std::get_if<SectionFindingsModel::Results>(&page.phase());
        return results && std::any_of(results->categories.begin(), results->categories.end(),
                                      [](const ScanCategory& c) { return c.title == "measured"; });
    };

    here.startClean(std::vector<ScanItem>{pip});
    ASSERT_TRUE(spinUntil([&] { return ended == 1 && measured(here) && measured(there); }));
    // The condition never holds, so the loop turns for the whole time given. A second measure or a
    // second end would show up here and break the counts below.
    spinUntil([] { return false; }, 100);
    // A page that applied both its own outcome and the notice of the same clean would measure
    // twice and bring this to three.
    EXPECT_EQ(engine->measures.load(), 2) << "one measure per page";
    EXPECT_EQ(ended, 1);
    for (const auto* page : {&here, &there}) {
        EXPECT_EQ(idsOf(std::get<SectionFindingsModel::Results>(page->phase()).categories),
                  std::vector<std::string>{"trash:/h/T/files/old.iso"});
        // The selection drops what went too: of three ticked items the old Trash item is left.
        EXPECT_EQ(page->selectedCount(), 1);
    }
    ASSERT_TRUE(here.lastResult().has_value());
    EXPECT_FALSE(there.lastResult().has_value()) << "another page's outcome is not this one's";
}
