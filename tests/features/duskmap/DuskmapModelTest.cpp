/*
 * Drives a DuskmapModel against a scripted engine and checks what the page would show at each
 * step. The root scan supplies the bottom level; a drill asks the engine for one folder and, when
 * the answer lands, adds a level to the stack, and content, byte count and orb follow the level in
 * view. Answers arrive asynchronously, so the tests spin the event loop until a condition holds
 * before they look. Setting holding on the engine keeps drill answers back until release names
 * their path, which lets a test act while a drill is under way.
 */
#include "features/duskmap/DuskmapModel.h"
#include "common/TestSupport.h"
#include "core/base/WorkerPool.h"
#include "core/text/ByteCountFormatting.h"
#include "features/duskmap/DuskmapLayers.h"
#include "features/duskmap/DuskmapTestSupport.h"
#include "shell/SectionFindingsModel.h"
#include "ui/page/PageMode.h"

#include <gtest/gtest.h>

#include <QThreadPool>

namespace varnelle {
namespace {

using test::DrillEngine;
using test::fileItem;
using test::folderItem;
using test::level;
using test::spinUntil;
using Kind = DuskmapModel::Content::Kind;

// Gives each test a fresh engine, environment and model. The scripts are set in the constructor
// body, after the members exist but before a scan can start, because scanning begins only when a
// test calls appear.
class DuskmapModelTest : public ::testing::Test {
protected:
    DuskmapModelTest()
    {
        // The root adds up to 4000 + 9000 + 10 = 13010 bytes, the figure later tests expect
        // whenever the home level is in view.
        engine->script(Section::duskmap, [](auto&, std::stop_token) {
            return level({folderItem("Library", 4000), folderItem("Movies", 9000),
                          fileItem("notes.txt", 10)});
        });
        // These keys must match the paths that drills ask for. Library adds up to 3900, not the
        // 4000 its root row claims, and Caches to 2500, not 3000, so a test can tell a level's own
        // sum from the size its parent listed.
        engine->folders["/home/p/Library"] = level({folderItem("Caches", 3000, "/home/p/Library"),
                                                    folderItem("Mail", 900, "/home/p/Library")});
        engine->folders["/home/p/Library/Caches"] =
            level({fileItem("blob", 2500, "/home/p/Library/Caches")});
    }

    // Shows the page and waits for the root results.
    void showRoot()
    {
        // ASSERT_TRUE can only be used in a function returning void, which is why this helper
        // reports through the assertion and not through a result.
        model.appear();
        ASSERT_TRUE(spinUntil([&] {
            return std::holds_alternative<SectionFindingsModel::Results>(model.scan().phase());
        }));
    }

    // True means the drill has ended, not that a level was added: the loading name also clears
    // when the folder fails to open.
    bool drillLands(const std::string& path)
    {
        engine->release(path);
        return spinUntil([&] { return !model.loadingName(); });
    }

    std::vector<std::string> breadcrumb() const
    {
        std::vector<std::string> names;
        for (const auto& l : model.stack())
            names.push_back(l.name);
        return names;
    }

    // Order matters here: the environment is built from the engine and the model from the
    // environment, and they are destroyed in reverse.
    std::shared_ptr<DrillEngine> engine = std::make_shared<DrillEngine>();
    AppEnvironment env{test::scriptedServices(engine)};
    DuskmapModel model{env};
};

TEST_F(DuskmapModelTest, FirstVisitScansAndShowsTheRootResults)
{
    // The progress state is already in place before appear is called, and the orb stays disabled
    // until there is something to act on.
    EXPECT_EQ(model.content(), (DuskmapModel::Content{Kind::progress, "Mapping disk usage…", {}}));
    EXPECT_FALSE(model.orbIntent().isEnabled);
    showRoot();
    EXPECT_EQ(model.content().kind, Kind::layer);
    EXPECT_TRUE(model.hasRescan());
    EXPECT_EQ(model.measuredBytes(), 13010);
    const OrbIntent orb = model.orbIntent();
    EXPECT_EQ(orb.caption.toStdString(), formattedBytes(13010) + " scanned");
    EXPECT_TRUE(orb.isEnabled);
    EXPECT_FALSE(orb.glows);
    EXPECT_EQ(orb.actionLabel, "Analyze storage");

    // Showing the page again does not scan again.
    model.appear();
    EXPECT_EQ(engine->scanned().size(), 1u);
}

TEST_F(DuskmapModelTest, DrillsTwoLevelsWalksBackAndGoesHome)
{
    showRoot();
    model.drill(folderItem("Library", 4000));
    // The loading state is set inside drill itself, so it can be checked before the event loop
    // runs.
    EXPECT_EQ(model.content(), (DuskmapModel::Content{Kind::progress, "Mapping Library…", {}}));
    ASSERT_TRUE(drillLands("/home/p/Library"));
    model.drill(folderItem("Caches", 3000, "/home/p/Library"));
    ASSERT_TRUE(drillLands("/home/p/Library/Caches"));
    EXPECT_EQ(breadcrumb(), (std::vector<std::string>{"Library", "Caches"}));
    EXPECT_EQ(model.levelName(), "Caches");
    EXPECT_EQ(model.measuredBytes(), 2500);
    // The orb counts the level in view.
    EXPECT_EQ(model.orbIntent().caption.toStdString(), formattedBytes(2500) + " scanned");

    // The index counts opened folders, not the home level: 0 keeps Library and drops what lies
    // below it. Returning to the root takes goHome.
    model.goToLevel(0);
    EXPECT_EQ(breadcrumb(), (std::vector<std::string>{"Library"}));
    EXPECT_EQ(model.measuredBytes(), 3900);
    model.goToLevel(5); // a stale index changes nothing
    EXPECT_EQ(breadcrumb().size(), 1u);

    model.goHome();
    EXPECT_TRUE(model.stack().empty());
    EXPECT_EQ(model.measuredBytes(), 13010);
    EXPECT_EQ(model.content().kind, Kind::layer);
}

TEST_F(DuskmapModelTest, EmptyAndFailingDrills)
{
    showRoot();
    // No listing is scripted for this path, so the answer is empty. An empty folder still opens as
    // a level of its own and appears in the breadcrumb, unlike the failing one further down.
    model.drill(folderItem("Cache", 5));
    ASSERT_TRUE(drillLands("/home/p/Cache"));
    EXPECT_EQ(model.content(), (DuskmapModel::Content{Kind::levelEmpty, "Nothing to map",
                                                      "Cache has no accessible files."}));
    EXPECT_EQ(breadcrumb(), (std::vector<std::string>{"Cache"}));

    engine->failures["/home/p/Secret"] = "Varnelle can't read Secret.";
    model.drill(folderItem("Secret", 5));
    ASSERT_TRUE(drillLands("/home/p/Secret"));
    EXPECT_EQ(model.content(), (DuskmapModel::Content{Kind::drillError, "Couldn't open folder",
                                                      "Varnelle can't read Secret."}));
    // The failed folder never reaches the breadcrumb; "OK" brings the previous level back.
    EXPECT_EQ(breadcrumb(), (std::vector<std::string>{"Cache"}));
    // Only the error goes away. The stack was never touched, so the empty Cache level shows again.
    model.dismissDrillError();
    EXPECT_EQ(model.content().kind, Kind::levelEmpty);
}

// A drill answered after Home, a breadcrumb tap, a rescan or a newer drill never lands.
TEST_F(DuskmapModelTest, LateDrillResultsNeverLandOnAnotherLevel)
{
    showRoot();
    model.drill(folderItem("Library", 4000));
    ASSERT_TRUE(drillLands("/home/p/Library"));
    // Set only after Library has landed; from here on each drill stays open until its path is
    // released.
    engine->holding = true;

    struct Interrupt {
        const char* name;
        std::function<void(DuskmapModel&)> act;
        std::vector<std::string> expected;
    };
    // Both cases interrupt a drill into Caches from inside Library, and the expected list is the
    // breadcrumb the interruption itself leaves behind.
    const std::vector<Interrupt> interrupts{
        {"home", [](DuskmapModel& m) { m.goHome(); }, {}},
        {"breadcrumb", [](DuskmapModel& m) { m.goToLevel(0); }, {"Library"}},
    };
    for (const auto& interrupt : interrupts) {
        SCOPED_TRACE(interrupt.name);
        // The home case leaves the stack empty, so Library has to be opened again before the
        // breadcrumb case has a level to return to.
        if (model.stack().empty()) {
            model.drill(folderItem("Library", 4000));
            engine->release("/home/p/Library");
            ASSERT_TRUE(spinUntil([&] { return !model.stack().empty(); }));
        }
        // The count keeps growing across the loop, so it is compared with its earlier value.
        // Waiting for it ensures that the interruption meets a drill that has really started.
        const int before = engine->started();
        model.drill(folderItem("Caches", 3000, "/home/p/Library"));
        ASSERT_TRUE(spinUntil([&] { return engine->started() == before + 1; }));
        interrupt.act(model);
        EXPECT_FALSE(model.loadingName());
        engine->release("/home/p/Library/Caches");
        // The condition never holds, so this simply runs the event loop for a limited time and
        // gives a late answer the chance to land.
        spinUntil([] { return false; }, 150);
        EXPECT_EQ(breadcrumb(), interrupt.expected);
        EXPECT_FALSE(model.loadingName());
    }

    // A rescan leaves the folders, clears the loading name and ignores the late answer.
    model.goHome();
    model.drill(folderItem("Movies", 9000));
    model.rescan();
    EXPECT_FALSE(model.loadingName());
    EXPECT_TRUE(model.stack().empty());
    engine->release("/home/p/Movies");
    ASSERT_TRUE(spinUntil([&] {
        return std::holds_alternative<SectionFindingsModel::Results>(model.scan().phase());
    }));
    spinUntil([] { return false; }, 150);
    EXPECT_TRUE(model.stack().empty());

    // Two drills at once: only the later one lands.
    model.drill(folderItem("Movies", 9000));
    model.drill(folderItem("Library", 4000));
    // Both answers are let go, so the check on the breadcrumb depends on the model dropping the
    // superseded drill, not on Movies staying unanswered.
    engine->release("/home/p/Library");
    engine->release("/home/p/Movies");
    const std::vector<std::string> library{"Library"};
    ASSERT_TRUE(spinUntil([&] { return breadcrumb() == library && !model.loadingName(); }));
    spinUntil([] { return false; }, 150); // the earlier answer, had it been kept, lands now
    EXPECT_EQ(breadcrumb(), library);
}

// The page goes while a drill runs: the drill is asked to stop, and its late answer reaches
// nobody (nor is anything left waiting for it: the leak check at exit would see it).
TEST(DuskmapDrill, ThePageGoingStopsTheDrill)
{
    // The model sits in a unique_ptr so that it can be destroyed in the middle of a drill, while
    // the engine stays alive to show its stop tokens.
    auto engine = std::make_shared<DrillEngine>();
    engine->holding = true;
    engine->folders["/home/p/Library"] = level({folderItem("Mail", 900, "/home/p/Library")});
    AppEnvironment env{test::scriptedServices(engine)};
    auto model = std::make_unique<DuskmapModel>(env);
    model->drill(folderItem("Library", 4000));
    // The token list has an entry to read only once the engine has begun the drill.
    ASSERT_TRUE(spinUntil([&] { return engine->started() == 1; }));
    EXPECT_FALSE(engine->tokens()[0].stop_requested());
    model.reset();
    EXPECT_TRUE(engine->tokens()[0].stop_requested());
    // The held answer is let go before waiting for the pool, which blocks until its threads are
    // done. Spinning the event loop last delivers whatever the worker queued, at a time when the
    // model no longer exists.
    engine->release("/home/p/Library");
    workerPool().waitForDone();
    test::spinEventLoop(20);
}

// While the home folder or a folder is being mapped, the orb is the Stop of that mapping:
// the root scan ends stopped (and says so), a stopped drill leaves the level in view as it
// was, and neither Stop reaches the other's work.
TEST(DuskmapStop, TheOrbStopsTheMappingUnderWayAndNothingElse)
{
    auto engine = std::make_shared<DrillEngine>();
    // The scripted scan runs off the test's thread, so this flag is atomic and the token list is
    // guarded by the mutex. The lambda captures them by reference, and they are declared before
    // the model so that they outlive it.
    std::atomic<bool> holdRoot{true};
    std::mutex lock;
    std::vector<std::stop_token> rootTokens;
    engine->script(Section::duskmap, [&](auto&, std::stop_token stop) {
        {
            // The inner scope frees the mutex before the scan starts waiting for its stop. Holding
            // it longer would block the test's own check of rootTokens, and the stop would never
            // be sent.
            std::lock_guard guard(lock);
            rootTokens.push_back(stop);
        }
        if (holdRoot)
            test::waitForStop(stop);
        return level({folderItem("Library", 4000)});
    });
    engine->holding = true;
    AppEnvironment env{test::scriptedServices(engine)};
    DuskmapModel model{env};
    model.appear();
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard guard(lock);
        return rootTokens.size() == 1;
    }));

    // An OrbIntent is a snapshot with its action attached, so the test asks the model for a new
    // one after each change.
    const OrbIntent mapping = model.orbIntent();
    EXPECT_EQ(mapping.verb, OrbVerb::stop);
    EXPECT_EQ(mapping.actionLabel, "Stop scan");
    EXPECT_EQ(mapping.display().accessibilityLabel, "Stop scan, Mapping disk usage\u2026");
    ASSERT_TRUE(mapping.display().isEnabled);
    mapping.action();
    // The stop is only requested at this point. Until the scan's end reaches the model, the orb is
    // disabled and can't send a second one.
    EXPECT_EQ(model.orbIntent().caption, "stopping\u2026");
    EXPECT_FALSE(model.orbIntent().isEnabled);
    ASSERT_TRUE(spinUntil([&] { return model.content().kind == Kind::scanError; }));
    EXPECT_EQ(model.content().message, SectionFindingsModel::stoppedScanText);
    EXPECT_EQ(model.content().title, "Mapping stopped") << "a stop is not a failure";
    EXPECT_EQ(model.orbIntent().verb, OrbVerb::scan);
    EXPECT_EQ(model.orbIntent().caption, "mapping stopped \u2014 tap to map again");
    EXPECT_TRUE(model.orbIntent().isEnabled);

    // Cleared before the rescan; otherwise the second scan would also wait for a stop and the
    // layer would never appear.
    holdRoot = false;
    model.rescan();
    ASSERT_TRUE(spinUntil([&] { return model.content().kind == Kind::layer; }));
    const auto rootScans = engine->scanned().size();
    model.drill(folderItem("Library", 4000));
    // Two root scans have run by now and the count is still expected to be 1, so it covers drills
    // alone.
    ASSERT_TRUE(spinUntil([&] { return engine->started() == 1; }));
    const OrbIntent drilling = model.orbIntent();
    EXPECT_EQ(drilling.verb, OrbVerb::stop);
    EXPECT_EQ(drilling.caption, "Mapping Library\u2026");
    // Unlike the root scan, a stopped drill has no "stopping" stage: the checks below pass without
    // running the event loop, with the previous level back in view at once.
    drilling.action();
    EXPECT_TRUE(engine->tokens()[0].stop_requested());
    EXPECT_FALSE(model.loadingName());
    EXPECT_TRUE(model.stack().empty());
    EXPECT_EQ(model.content().kind, Kind::layer);
    EXPECT_EQ(model.orbIntent().verb, OrbVerb::scan);
    engine->release("/home/p/Library");
    spinUntil([] { return false; }, 100); // the stopped drill's answer, were it kept, lands now
    EXPECT_TRUE(model.stack().empty());
    EXPECT_FALSE(model.drillError());
    EXPECT_EQ(engine->scanned().size(), rootScans);
    std::lock_guard guard(lock);
    // The last token belongs to the finished rescan. It stays unstopped because the drill's Stop
    // goes through a token of its own.
    EXPECT_FALSE(rootTokens.back().stop_requested());
}

TEST(DuskmapRoot, FailureEmptyAndUnavailable)
{
    struct Case {
        const char* name;
        std::function<void(test::ShellEngine&)> setup;
        DuskmapModel::Content content;
        const char* orb;
        bool orbEnabled;
    };
    const std::vector<Case> cases{
        {"error",
         [](test::ShellEngine& e) {
             // The return type is spelled out because a body that only throws would otherwise be
             // deduced as returning void. The exception's text becomes the message on the page
             // unchanged.
             e.script(Section::duskmap, [](auto&, std::stop_token) -> std::vector<ScanCategory> {
                 throw PlainLanguageError("The home folder could not be read.");
             });
         },
         {Kind::scanError, "Mapping failed", "The home folder could not be read."},
         "mapping failed — tap to retry",
         true},
        {"empty",
         [](test::ShellEngine& e) {
             e.script(Section::duskmap,
                      [](auto&, std::stop_token) { return std::vector<ScanCategory>{}; });
         },
         {Kind::rootEmpty, "Nothing to map", "No accessible files were found to chart."},
         "nothing to map",
         true},
        {"unavailable",
         [](test::ShellEngine& e) { e.unavailable = Section::duskmap; },
         {Kind::unavailable, {}, {}},
         "Nothing to do here yet",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<test::ShellEngine>();
        c.setup(*engine);
        AppEnvironment env{test::scriptedServices(engine)};
        DuskmapModel model{env};
        model.appear();
        // The result is not asserted, because on a timeout the comparison that follows reports
        // which content was there instead.
        spinUntil([&] { return model.content() == c.content; });
        EXPECT_EQ(model.content(), c.content);
        EXPECT_FALSE(model.hasRescan());
        EXPECT_EQ(model.orbIntent().caption.toStdString(), c.orb);
        // A failed or empty mapping leaves the orb enabled for another attempt; an unavailable
        // section has nothing to start.
        EXPECT_EQ(model.orbIntent().isEnabled, c.orbEnabled);
    }
}

TEST_F(DuskmapModelTest, ATileOpensTheAdvancedLayerUnfilteredAtItsRow)
{
    showRoot();
    // Movies is a folder, so the "files" filter would hide its row. Opening it from a tile has to
    // reset the filter to "all" for the scroll target to be in the list.
    model.setFilter("files");
    model.openInAdvanced("/home/p/Movies");
    EXPECT_EQ(model.filter(), "all");
    EXPECT_EQ(model.mode().mode(), PageMode::advanced);
    EXPECT_EQ(model.pendingScrollTarget(), "/home/p/Movies");
    // The target stays set until it is consumed, so a single jump is not repeated later.
    model.consumePendingScroll();
    EXPECT_FALSE(model.pendingScrollTarget());
    // Drilling keeps the layer, the filter and the sort.
    model.setSort("name");
    model.drill(folderItem("Library", 4000));
    ASSERT_TRUE(drillLands("/home/p/Library"));
    EXPECT_EQ(model.mode().mode(), PageMode::advanced);
    EXPECT_EQ(model.sort(), "name");
}

} // namespace
} // namespace varnelle
