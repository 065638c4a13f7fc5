// What a person starts belongs to the model that started it. When that model goes while the
// work runs (the window closes), nothing of the model is touched after (AddressSanitizer stops
// the run at any read of it), the interface thread waits for no worker, and the work either
// stops on its own token or runs to its end and records what it did where a record is due.
// A page the person merely leaves keeps its model with the window, and shown again it shows
// the work still running or tells how it ended.

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/NoticePosting.h"
#include "core/disk/DiskSpeedScratch.h"
#include "core/health/HalvornActions.h"
#include "core/settings/UserDefaults.h"
#include "engine/diskspeed/DiskSpeedTester.h"
#include "features/FeatureScreens.h"
#include "features/diskspeed/DiskSpeedModel.h"
#include "features/duskmap/DuskmapModel.h"
#include "features/duskmap/DuskmapView.h"
#include "features/halvorn/HalvornModel.h"
#include "features/performance/PerformanceView.h"
#include "features/sectionscan/ScanSectionPageModel.h"
#include "features/sectionscan/ScanSectionView.h"
#include "features/tools/ToolsModel.h"
#include "features/tools/ToolsView.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/ScreenFactories.h"
#include "shell/SectionFindingsModel.h"
#include "shell/ShellTestSupport.h"
#include "shell/WindowJobs.h"
#include "ui/sheets/SheetDialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace varnelle {
namespace {

using test::spinUntil;

ScanItem foundFile(std::string id)
{
    ScanItem item;
    item.id = id;
    item.path = "/home/person/.cache/" + id;
    item.displayName = id;
    item.bytes = 4'000;
    item.kind = ItemKind::cache;
    item.isRemovable = true;
    item.isSelectedByDefault = true;
    return item;
}

// An engine whose every long call is held inside, as on a slow disk, until its own token is
// stopped (it then throws CancellationError, as a walker does) or the test lets every call go.
class HeldEngine : public test::ShellEngine, public HalvornActions {
public:
    HeldEngine()
    {
        for (Section section : {Section::cleanup, Section::clutter, Section::duskmap,
                                Section::protection, Section::applications, Section::performance})
            script(section, [this](const ScanEventSink&, std::stop_token stop) {
                hold(stop);
                return std::vector<ScanCategory>{};
            });
        cleanScript = [this](const std::vector<ScanItem>& items, std::stop_token stop) {
            hold(stop);
            CleanupResult result;
            result.removedItemCount = static_cast<std::int64_t>(items.size());
            result.reclaimedBytes = 4'000;
            std::vector<std::string> ids;
            for (const auto& item : items)
                ids.push_back(item.id);
            result.removedItemIDs = ids;
            result.movedToTrash = true;
            return result;
        };
    }

    std::vector<ToolAction> availableTools() const override
    {
        return {{.id = "flush-dns",
                 .title = "Fix Website Loading",
                 .subtitle = "",
                 .iconName = "network",
                 .isDestructive = false,
                 .isAvailable = true,
                 .estimatedBytes = std::nullopt}};
    }
    CleanupResult run(const ToolAction&, std::stop_token stop) override
    {
        hold(stop);
        return {};
    }
    bool supportsDuskmapDrillDown() const override { return true; }
    std::vector<ScanCategory> scanDuskmap(const std::string&, std::stop_token stop) override
    {
        hold(stop);
        return {};
    }
    std::vector<ScanItem> planTuneUp(std::stop_token stop) override
    {
        hold(stop);
        return {};
    }
    QuickActionOutcome performTuneUp(const std::vector<ScanItem>&, std::stop_token stop) override
    {
        hold(stop);
        return {};
    }
    QuickActionOutcome performSecurityCheck(std::stop_token stop) override
    {
        hold(stop);
        return {};
    }

    void releaseAll()
    {
        {
            std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }
    int inside() const
    {
        std::lock_guard lock(m_lock);
        return m_inside;
    }
    int entered() const
    {
        std::lock_guard lock(m_lock);
        return m_entered;
    }
    int stopsSeen() const
    {
        std::lock_guard lock(m_lock);
        return m_stopsSeen;
    }

private:
    void hold(std::stop_token stop)
    {
        std::unique_lock lock(m_lock);
        ++m_entered;
        ++m_inside;
        const bool released = m_changed.wait(lock, stop, [this] { return m_released; });
        --m_inside;
        if (!released) {
            ++m_stopsSeen;
            throw CancellationError();
        }
    }

    mutable std::mutex m_lock;
    std::condition_variable_any m_changed;
    bool m_released = false;
    int m_entered = 0;
    int m_inside = 0;
    int m_stopsSeen = 0;
};

enum class Ending {
    stops,     // the owner's going stops the work on its token
    completes, // the work runs to its end once begun
};

struct Row {
    const char* work;
    // Makes the owner and starts its work.
    std::function<std::unique_ptr<QObject>(AppEnvironment&)> start;
    Ending ending;
    // The activity its end records, when it runs to its end without its owner.
    std::optional<ActivityType> recorded;
};

std::vector<Row> rows()
{
    auto page = [](Section section) {
        return [section](AppEnvironment& env) -> std::unique_ptr<QObject> {
            auto model = std::make_unique<ScanSectionPageModel>(section, env, "Clean");
            model->appeared();
            return model;
        };
    };
    auto halvorn = [](std::function<void(HalvornModel&)> begin) {
        return [begin](AppEnvironment& env) -> std::unique_ptr<QObject> {
            auto model = std::make_unique<HalvornModel>(env);
            begin(*model);
            return model;
        };
    };
    return {
        {"a section scan", page(Section::cleanup), Ending::stops, std::nullopt},
        {"the duplicates scan", page(Section::clutter), Ending::stops, std::nullopt},
        {"a clean",
         [](AppEnvironment& env) -> std::unique_ptr<QObject> {
             auto model = std::make_unique<ScanSectionPageModel>(Section::cleanup, env, "Clean");
             model->scan().startClean(std::vector<ScanItem>{foundFile("a")});
             return model;
         },
         Ending::completes, ActivityType::cleanup},
        {"the whole scan", halvorn([](HalvornModel& m) { m.startGuidedScan(ScanDepth::quick); }),
         Ending::stops, std::nullopt},
        {"the safe clean",
         halvorn([](HalvornModel& m) { m.confirmSafeClean({foundFile("safe")}); }),
         Ending::completes, std::nullopt},
        {"the security check",
         halvorn([](HalvornModel& m) { m.perform(HalvornQuickAction::securityCheck); }),
         Ending::stops, std::nullopt},
        {"the tune-up", halvorn([](HalvornModel& m) { m.perform(HalvornQuickAction::tuneUp); }),
         Ending::stops, std::nullopt},
        {"resolving flagged items",
         halvorn([](HalvornModel& m) { m.resolveSecurityItems({foundFile("flagged")}); }),
         Ending::stops, std::nullopt},
        {"a tool",
         [](AppEnvironment& env) -> std::unique_ptr<QObject> {
             auto model = std::make_unique<ToolsModel>(env);
             model->appear();
             model->runToolByID("flush-dns"); // served once the list is in
             return model;
         },
         Ending::stops, std::nullopt},
        {"the disk map",
         [](AppEnvironment& env) -> std::unique_ptr<QObject> {
             auto model = std::make_unique<DuskmapModel>(env);
             model->appear();
             return model;
         },
         Ending::stops, std::nullopt},
        {"a disk map drill",
         [](AppEnvironment& env) -> std::unique_ptr<QObject> {
             auto model = std::make_unique<DuskmapModel>(env);
             model->drill(foundFile("Projects"));
             return model;
         },
         Ending::stops, std::nullopt},
    };
}

TEST(OwnerGoes, TheWorkStopsOrEndsOnItsOwnAndTouchesNothingOfItsOwner)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.work);
        auto engine = std::make_shared<HeldEngine>();
        auto store = std::make_shared<test::RecordingStore>();
        auto env = std::make_unique<AppEnvironment>(test::scriptedServices(engine, store));
        int heard = 0;
        QObject::connect(&env->cleanNotices(), &CleanNotices::cleaned, [&] { ++heard; });

        auto owner = row.start(*env);
        ASSERT_TRUE(spinUntil([&] { return engine->inside() > 0; }));
        owner.reset();
        if (row.ending == Ending::stops) {
            EXPECT_TRUE(spinUntil([&] { return engine->stopsSeen() > 0; }))
                << "the work did not stop when its owner went";
        }
        engine->releaseAll();
        ASSERT_TRUE(spinUntil([&] { return engine->inside() == 0; }));
        workerPool().waitForDone();
        spinUntil([] { return false; }, 50);

        if (row.recorded) {
            ASSERT_TRUE(spinUntil([&] { return store->events().size() == 1; }));
            EXPECT_EQ(store->events().front().type, *row.recorded);
            EXPECT_EQ(heard, 1) << "the results elsewhere hear of what it moved";
        } else {
            EXPECT_TRUE(store->events().empty());
        }
        EXPECT_EQ(engine->stopsSeen(), row.ending == Ending::stops ? 1 : 0);
        env.reset();
    }
}

// A page the person leaves while its work runs, and comes back to. The work goes on while the
// page is away; shown again meanwhile, the page shows that same work running with its Stop (no
// new scan starts); shown again after the work ended, it tells the outcome as it would have to
// a person who stayed, and only that once: shown a third time, it starts afresh.
struct ReturnRow {
    const char* work;
    Section section;
    // Builds the page, shown.
    std::function<QWidget*(AppEnvironment&, QWidget* parent)> show;
    // Starts the work on the page's model, once the page is ready for it.
    std::function<void(QWidget*)> start;
    // The page shows the work running, its orb a Stop.
    std::function<bool(QWidget*)> running;
    // The page tells the work's outcome.
    std::function<bool(QWidget*)> outcome;
    // The page's model, which holds the work; none where the page does not show it.
    std::function<QObject*(QWidget*)> model;
};

// The sheet that tells how the performance page's tune-up ended.
bool tuneUpOutcomeShown(QWidget* page)
{
    for (auto* sheet : page->findChildren<SheetDialog*>())
        if (sheet->isVisible() && sheet->windowTitle() == QStringLiteral("System Tune-up"))
            return true;
    return false;
}

std::vector<ReturnRow> returnRows()
{
    return {
        {"a section clean", Section::cleanup,
         [](AppEnvironment& env, QWidget* parent) -> QWidget* {
             return new ScanSectionView(Section::cleanup, env, QStringLiteral("Clean"), parent);
         },
         [](QWidget* page) {
             auto& model = static_cast<ScanSectionView*>(page)->model();
             ASSERT_TRUE(spinUntil([&] { return model.results() != nullptr; }));
             model.scan().startClean(std::vector<ScanItem>{foundFile("a")});
         },
         [](QWidget* page) {
             auto& model = static_cast<ScanSectionView*>(page)->model();
             return model.scan().isCleaning() && model.orbIntent().verb == OrbVerb::stop;
         },
         [](QWidget* page) {
             auto& model = static_cast<ScanSectionView*>(page)->model();
             const auto* results = model.results();
             const bool dropped = results && results->size() == 1 &&
                                  results->front().items.size() == 1 &&
                                  results->front().items.front().id == "b";
             return dropped && model.cleanOutcome() &&
                    model.cleanOutcome()->starts_with("Moved to Trash") &&
                    model.celebrationResult().has_value();
         },
         [](QWidget* page) -> QObject* { return &static_cast<ScanSectionView*>(page)->model(); }},
        {"a tool", Section::tools,
         [](AppEnvironment& env, QWidget* parent) -> QWidget* {
             return new ToolsView(env, parent);
         },
         [](QWidget* page) { static_cast<ToolsView*>(page)->model().runToolByID("flush-dns"); },
         [](QWidget* page) {
             auto& model = static_cast<ToolsView*>(page)->model();
             return model.isRunning() && model.orbIntent().verb == OrbVerb::stop;
         },
         [](QWidget* page) {
             auto& model = static_cast<ToolsView*>(page)->model();
             return !model.isRunning() && model.lastResult().has_value();
         },
         [](QWidget* page) -> QObject* { return &static_cast<ToolsView*>(page)->model(); }},
        {"the disk map", Section::duskmap,
         [](AppEnvironment& env, QWidget* parent) -> QWidget* {
             return new DuskmapView(env, parent);
         },
         [](QWidget*) {}, // the page maps the home folder as it opens
         [](QWidget* page) {
             auto& model = static_cast<DuskmapView*>(page)->model();
             return model.isMapping() && model.orbIntent().verb == OrbVerb::stop;
         },
         [](QWidget* page) {
             auto& model = static_cast<DuskmapView*>(page)->model();
             return model.content().kind == DuskmapModel::Content::Kind::rootEmpty;
         },
         [](QWidget* page) -> QObject* { return &static_cast<DuskmapView*>(page)->model(); }},
        {"the performance page's tune-up",
         Section::performance,
         [](AppEnvironment& env, QWidget* parent) -> QWidget* {
             ScreenFactories screens;
             registerFeatureScreens(screens);
             return screens.build(Section::performance, env, parent);
         },
         [](QWidget* page) { emit static_cast<PerformanceView*>(page)->tuneUpRequested(); },
         [](QWidget* page) { return static_cast<PerformanceView*>(page)->isTuningUp(); },
         [](QWidget* page) {
             return !static_cast<PerformanceView*>(page)->isTuningUp() && tuneUpOutcomeShown(page);
         },
         {}},
    };
}

TEST(OwnerGoes, APageShownAgainShowsItsWorkRunningOrTellsItsOutcomeOnce)
{
    for (const ReturnRow& row : returnRows()) {
        SCOPED_TRACE(row.work);
        auto engine = std::make_shared<HeldEngine>();
        engine->script(Section::cleanup, [](const auto&, std::stop_token) {
            ScanCategory caches;
            caches.id = "caches";
            caches.section = Section::cleanup;
            caches.items = {foundFile("a"), foundFile("b")};
            return std::vector<ScanCategory>{caches};
        });
        // The performance page reads its startup items through the engine as it opens, and the
        // page's going stops that read: answered at once, it leaves the tune-up the only work
        // held, whenever the read comes.
        engine->script(Section::performance,
                       [](const auto&, std::stop_token) { return std::vector<ScanCategory>{}; });
        auto store = std::make_shared<test::RecordingStore>();
        auto env = std::make_unique<AppEnvironment>(test::scriptedServices(engine, store));
        // The job that keeps the work: the page's model, or the performance page's tune-up.
        const JobKey key = row.section == Section::performance ? JobKey{JobKind::tuneUp}
                           : row.section == Section::tools     ? JobKey{JobKind::tool}
                           : row.section == Section::duskmap
                               ? JobKey{JobKind::map}
                               : JobKey{JobKind::sectionClean, row.section};
        const auto keeps = [&] {
            const Job* job = env->jobs().find(key);
            return job && job->keepsModel();
        };
        QWidget window;
        window.resize(1100, 900);
        auto* layout = new QVBoxLayout(&window);
        window.show();
        const auto showPage = [&] {
            QWidget* page = row.show(*env, &window);
            layout->addWidget(page);
            page->show();
            return std::unique_ptr<QWidget>(page);
        };

        auto page = showPage();
        row.start(page.get());
        ASSERT_TRUE(spinUntil([&] { return engine->inside() == 1; }));
        ASSERT_TRUE(spinUntil([&] { return row.running(page.get()); }));
        QPointer<QObject> working(row.model ? row.model(page.get()) : nullptr);
        page.reset(); // the person picks another page
        EXPECT_TRUE(keeps());
        ASSERT_NE(env->jobs().find(key), nullptr);
        EXPECT_TRUE(env->jobs().find(key)->isRunning());

        page = showPage();
        if (row.model)
            EXPECT_EQ(row.model(page.get()), working.data());
        EXPECT_TRUE(spinUntil([&] { return row.running(page.get()); }))
            << "shown again, the page shows the same work running";
        page.reset();

        engine->releaseAll();
        ASSERT_TRUE(spinUntil([&] { return engine->inside() == 0; }));
        workerPool().waitForDone();
        spinUntil([] { return false; }, 50);
        EXPECT_EQ(engine->entered(), 1) << "nothing started anew";
        EXPECT_EQ(engine->stopsSeen(), 0) << "the work ran to its end while the page was away";
        EXPECT_FALSE(env->jobs().find(key)->isRunning());
        ASSERT_TRUE(env->jobs().find(key)->outcome().has_value());
        EXPECT_EQ(env->jobs().find(key)->outcome()->ending, JobOutcome::Ending::done);
        EXPECT_FALSE(env->jobs().find(key)->isOutcomeSeen()) << "nobody has shown it yet";

        page = showPage();
        if (row.model)
            EXPECT_EQ(row.model(page.get()), working.data());
        EXPECT_TRUE(spinUntil([&] { return row.outcome(page.get()); }))
            << "shown after the work ended, the page tells its outcome";
        EXPECT_FALSE(keeps());
        EXPECT_TRUE(env->jobs().find(key)->isOutcomeSeen());
        page.reset();
        EXPECT_TRUE(working.isNull()) << "the outcome told goes with its page: told once";
        EXPECT_FALSE(keeps());
        if (!row.model) {
            page = showPage();
            spinUntil([] { return false; }, 50);
            EXPECT_FALSE(row.outcome(page.get())) << "the outcome is told once";
            page.reset();
        }
        env.reset();
        // What the pages sampled on their own timers ends once its stop is delivered.
        spinUntil([] { return false; }, 50);
    }
}

// Where a closed window's notifications go.
class HeardNotices : public NoticePosting {
public:
    bool isAvailable() const override { return true; }
    std::uint32_t post(const DesktopNotice& notice) override
    {
        posted.push_back(notice);
        return static_cast<std::uint32_t>(posted.size());
    }
    std::vector<DesktopNotice> posted;
};

JobKey jobKeyOf(Section section)
{
    switch (section) {
    case Section::performance:
        return JobKey{JobKind::tuneUp};
    case Section::tools:
        return JobKey{JobKind::tool};
    case Section::duskmap:
        return JobKey{JobKind::map};
    default:
        return JobKey{JobKind::sectionClean, section};
    }
}

// Every kind of job, its page shown or left, and its window closed while the work runs: with
// a tray the process stays, each job is stopped by its Stop and, once it has ended, tells what
// it did by a desktop notification, and the window's list goes; without a tray the application
// quits, and each is stopped and told at once. Meanwhile the overview and the tray name it as
// running. Nothing runs on: the engine sees the stop, and nothing is started anew.
TEST(OwnerGoes, ClosingTheWindowStopsEveryJobAndTellsWhatEachDid)
{
    for (const ReturnRow& row : returnRows()) {
        for (const bool pageLeft : {false, true}) {
            for (const bool tray : {true, false}) {
                SCOPED_TRACE(std::string(row.work) + (pageLeft ? ", page left" : ", page shown") +
                             (tray ? ", with a tray" : ", without a tray"));
                auto engine = std::make_shared<HeldEngine>();
                engine->script(Section::cleanup, [](const auto&, std::stop_token) {
                    ScanCategory caches;
                    caches.id = "caches";
                    caches.section = Section::cleanup;
                    caches.items = {foundFile("a"), foundFile("b")};
                    return std::vector<ScanCategory>{caches};
                });
                engine->script(Section::performance, [](const auto&, std::stop_token) {
                    return std::vector<ScanCategory>{};
                });
                auto notices = std::make_shared<HeardNotices>();
                auto services = test::scriptedServices(engine);
                services.notices = notices;
                auto env = std::make_unique<AppEnvironment>(std::move(services));
                QPointer<WindowJobs> jobs = new WindowJobs;
                env->setJobs(jobs);
                QWidget window;
                window.resize(1100, 900);
                auto* layout = new QVBoxLayout(&window);
                window.show();
                std::unique_ptr<QWidget> page(row.show(*env, &window));
                layout->addWidget(page.get());
                page->show();
                row.start(page.get());
                ASSERT_TRUE(spinUntil([&] { return engine->inside() == 1; }));
                ASSERT_TRUE(spinUntil([&] { return row.running(page.get()); }));
                Job* job = jobs->find(jobKeyOf(row.section));
                ASSERT_NE(job, nullptr);
                EXPECT_TRUE(job->isRunning());
                const std::string title = job->title();
                EXPECT_FALSE(title.empty());
                EXPECT_EQ(jobs->lines(), std::vector<std::string>{title + " is running."})
                    << "the overview and the tray name what runs";
                if (pageLeft)
                    page.reset();

                if (tray) {
                    jobs->windowCloses(env.get());
                    page.reset(); // the window's pages go after it closed
                    ASSERT_TRUE(spinUntil([&] { return engine->stopsSeen() == 1; }))
                        << "the job was stopped by its Stop";
                    ASSERT_TRUE(spinUntil([&] {
                        // (A test's loop delivers a later deletion only when asked.)
                        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                        return jobs.isNull();
                    })) << "the closed window's list goes once its jobs ended";
                    ASSERT_EQ(notices->posted.size(), 1u);
                    EXPECT_EQ(notices->posted[0].title, title);
                    EXPECT_TRUE(notices->posted[0].body.starts_with("Stopped as its window closed"))
                        << notices->posted[0].body;
                } else {
                    jobs->applicationQuits();
                    ASSERT_EQ(notices->posted.size(), 1u) << "told at once: the loop ends next";
                    EXPECT_EQ(notices->posted[0].title, title);
                    EXPECT_TRUE(notices->posted[0].body.starts_with("Stopped as Varnelle quit"))
                        << notices->posted[0].body;
                    page.reset();
                    delete jobs.data();
                    ASSERT_TRUE(spinUntil([&] { return engine->stopsSeen() == 1; }));
                }
                engine->releaseAll();
                ASSERT_TRUE(spinUntil([&] { return engine->inside() == 0; }));
                workerPool().waitForDone();
                EXPECT_EQ(engine->entered(), 1) << "nothing started anew";
                EXPECT_EQ(notices->posted.size(), 1u) << "each job is told once";
                env.reset();
                spinUntil([] { return false; }, 50);
            }
        }
    }
}

// The disk speed test measures a real scratch file on its own thread: the sheet's model goes
// while it writes, the run sees its stop within one transfer, and it removes its file and its
// journal entry on its own.
TEST(OwnerGoes, TheDiskSpeedTestStopsAndCleansUpOnItsOwn)
{
    QTemporaryDir dir(QDir::currentPath() + "/owner-goes-XXXXXX");
    const std::filesystem::path folder = dir.path().toStdString();
    auto defaults = UserDefaults::inMemory();
    auto journal = std::make_shared<DiskSpeedScratch::Journal>(defaults, "journal");
    DiskSpeedModel::Dependencies deps;
    deps.startupDirectory = [folder] { return folder; };
    deps.defaults = defaults;
    deps.journal = journal;
    deps.makeTester = [journal] {
        DiskSpeedTester::Options o;
        o.bytesOverride = 64 * DiskSpeedTester::chunkBytes;
        o.freeSpace = [](const std::filesystem::path&) {
            return std::optional<std::int64_t>(1LL << 50);
        };
        return std::make_unique<DiskSpeedTester>(journal, o);
    };
    auto model = std::make_unique<DiskSpeedModel>(deps);
    model->start();
    ASSERT_TRUE(spinUntil(
        [&] { return model->phase() != DiskSpeedModel::Phase::idle || !model->isRunning(); }));
    if (!model->isRunning() || model->errorMessage())
        GTEST_SKIP() << "this folder cannot be measured";
    model.reset();
    ASSERT_TRUE(
        spinUntil([&] { return journal->entries().empty() && std::filesystem::is_empty(folder); }));
}

} // namespace
} // namespace varnelle
