// What a person starts belongs to the model that started it. When that model goes while the
// work runs (the person picks another page, the window closes), nothing of the model is
// touched after (AddressSanitizer stops the run at any read of it), the interface thread waits
// for no worker, and the work either stops on its own token or runs to its end and records
// what it did where a record is due.

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "core/disk/DiskSpeedScratch.h"
#include "core/health/HalvornActions.h"
#include "core/settings/UserDefaults.h"
#include "engine/diskspeed/DiskSpeedTester.h"
#include "features/diskspeed/DiskSpeedModel.h"
#include "features/duskmap/DuskmapModel.h"
#include "features/halvorn/HalvornModel.h"
#include "features/sectionscan/ScanSectionPageModel.h"
#include "features/tools/ToolsModel.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/SectionFindingsModel.h"
#include "shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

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
