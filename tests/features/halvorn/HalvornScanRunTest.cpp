#include "features/halvorn/HalvornScanRun.h"

#include "HalvornFixtures.h"
#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "monitor/RunTask.h"
#include "shell/ScanRunModel.h"
#include "shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace varnelle {
namespace {

using test::halvornCategory;
using test::halvornItem;
using test::runToEnd;

// A guided scan's run on a scripted engine, with the window's shared run and the page's tiles
// seeded as the overview seeds them.
struct ScanRunSetup {
    explicit ScanRunSetup(std::vector<Section> planned) : plan(std::move(planned))
    {
        tiles = HalvornTiles::seed(plan, ScanDepth::regular, [](Section) { return true; });
        run.beginScan(static_cast<int>(plan.size()));
    }
    // Reads the whole stream through the run; the error it ended with, if any.
    std::exception_ptr read(std::stop_token stop = {})
    {
        std::exception_ptr error;
        auto reading = [&]() -> QCoro::Task<> {
            auto task = scan->read(engine, plan, stop);
            const auto ending = co_await task;
            error = ending.error;
        };
        runToEnd(reading());
        return error;
    }
    const ScanResultTile& tile(Section section) const
    {
        return *std::ranges::find(tiles, section, &ScanResultTile::section);
    }

    std::vector<Section> plan;
    std::shared_ptr<test::ShellEngine> engine = std::make_shared<test::ShellEngine>();
    SystemConfirmation confirmation;
    ScanRunModel run{engine, std::make_shared<test::RecordingStore>(), confirmation};
    std::vector<ScanResultTile> tiles;
    std::unique_ptr<HalvornScanRun> scan = std::make_unique<HalvornScanRun>(run, tiles);
};

// Each section's results and failures reach the run in the stream's order and move its tile;
// the last finished section is held back from the shared count until the page shows results.
TEST(HalvornScanRun, KeepsEachSectionsResultsAndFailuresAndMovesTheirTiles)
{
    ScanRunSetup s({Section::cleanup, Section::protection});
    s.engine->script(
        Section::cleanup, [](const MaintenanceEngine::ScanEventSink&, std::stop_token) {
            return std::vector{halvornCategory("caches", Section::cleanup,
                                               {halvornItem("a", ItemKind::cache, 4096)})};
        });
    s.engine->script(
        Section::protection,
        [](const MaintenanceEngine::ScanEventSink&, std::stop_token) -> std::vector<ScanCategory> {
            throw std::runtime_error("the watch list could not be read");
        });
    int changes = 0;
    QObject::connect(s.scan.get(), &HalvornScanRun::changed, [&] { ++changes; });
    s.scan->begin();

    EXPECT_FALSE(s.read());
    ASSERT_EQ(s.scan->results().size(), 1u);
    EXPECT_EQ(s.scan->results().at(Section::cleanup).front().items.front().bytes, 4096);
    ASSERT_EQ(s.scan->failures().size(), 1u);
    EXPECT_EQ(s.scan->failures().front().first, Section::protection);
    EXPECT_TRUE(s.tile(Section::cleanup).isComplete);
    EXPECT_TRUE(s.tile(Section::cleanup).hasFinding);
    EXPECT_TRUE(s.tile(Section::protection).failureNote.has_value());
    EXPECT_EQ(s.scan->completedCount(), 2);
    EXPECT_EQ(s.run.completedSectionCount(), 1) << "the last section is held back";
    EXPECT_FALSE(s.scan->endedIncomplete());
    EXPECT_FALSE(s.scan->stopRequested());
    EXPECT_GT(changes, 0);

    // A new scan starts from nothing.
    s.scan->begin();
    EXPECT_TRUE(s.scan->results().empty());
    EXPECT_TRUE(s.scan->failures().empty());
    EXPECT_EQ(s.scan->completedCount(), 0);
}

// The run's task stopping a section mid-way ends the read without an error, with what the
// section had found kept as an incomplete result.
TEST(HalvornScanRun, AStopEndsTheReadAsIncomplete)
{
    ScanRunSetup s({Section::cleanup, Section::protection});
    std::atomic<bool> started = false;
    s.engine->script(Section::cleanup,
                     [&](const MaintenanceEngine::ScanEventSink&,
                         std::stop_token stop) -> std::vector<ScanCategory> {
                         started = true;
                         while (!stop.stop_requested())
                             std::this_thread::yield();
                         throw CancellationError();
                     });
    std::stop_source stop;
    std::thread stopper([&] {
        while (!started)
            std::this_thread::yield();
        stop.request_stop();
    });
    s.scan->begin();
    EXPECT_FALSE(s.read(stop.get_token()));
    stopper.join();
    EXPECT_TRUE(s.scan->stopRequested());
    EXPECT_TRUE(s.scan->endedIncomplete());
    EXPECT_TRUE(s.scan->failures().empty());
    const auto& scanned = s.engine->scanned();
    EXPECT_EQ(std::ranges::count(scanned, Section::protection), 0) << "no section after the stop";
}

// The run going while its worker reads stops the stream without waiting for the worker: the
// read ends there and then, saying the run went, and the worker sees its stop and ends on its
// own; nothing it posted reaches the run after it went.
TEST(HalvornScanRun, GoingWhileTheStreamIsReadStopsItsWorkerWithoutWaitingForIt)
{
    ScanRunSetup s({Section::cleanup});
    std::atomic<bool> started = false;
    std::atomic<bool> sawStop = false;
    s.engine->script(Section::cleanup,
                     [&](const MaintenanceEngine::ScanEventSink& sink,
                         std::stop_token stop) -> std::vector<ScanCategory> {
                         started = true;
                         while (!stop.stop_requested()) {
                             if (sink)
                                 sink(ScanEvent::categoryStarted(
                                     halvornCategory("caches", Section::cleanup, {})));
                             std::this_thread::yield();
                         }
                         sawStop = true;
                         throw CancellationError();
                     });
    s.scan->begin();
    auto task = s.scan->read(s.engine, s.plan, {});
    ASSERT_TRUE(test::spinUntil([&] { return started.load(); }));
    s.scan.reset();
    EXPECT_TRUE(task.isReady());
    EXPECT_TRUE(test::spinUntil([&] { return sawStop.load(); }));
    workerPool().waitForDone();
    test::spinUntil([] { return false; }, 20);
}

} // namespace
} // namespace varnelle
