/*
 * Drives the performance page in a real widget tree, first on the live Linux engine and then on a
 * scripted fake, and saves pictures for both palettes. In each round the sources feed a model, the
 * page is built on that model, and the page then becomes its parent. The live test waits for real
 * samples before it renders; the fake one runs the tick and the quit to their end, so the sheets
 * open at a known point.
 */
#include "features/performance/PerformancePage.h"

#include "PerformanceFakes.h"
#include "core/settings/UserDefaults.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "monitor/FakeTimers.h"
#include "monitor/RunTask.h"
#include "ui/ThemedButton.h"
#include "ui/ThemedText.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;
using namespace std::chrono_literals;

namespace {

struct Palette {
    const char* name;
    const ThemeColors& (*colors)();
};
const Palette kPalettes[] = {{"dark", &ThemeColors::dark}, {"light", &ThemeColors::light}};

// Returns the first themed button below root with exactly this label, or null when there is none.
// Hidden buttons are passed over, so a match is also one that is shown.
ThemedButton* button(QWidget* root, const QString& label)
{
    for (auto* b : root->findChildren<ThemedButton*>())
        if (b->text() == label && b->isVisible())
            return b;
    return nullptr;
}

// The page as the person sees it, on this machine's real readings, in both palettes and both
// layers, with its confirmation sheets. The PNGs are for people to look at.
TEST(PerformancePage, ShowsRealReadingsInBothLayersAndPalettes)
{
    auto engine = std::make_shared<LinuxMaintenanceEngine>();
    PerformanceSources sources;
    sources.provider = engine.get();
    sources.grouping = engine.get();
    sources.processManager = engine.get();
    sources.priorityManager = engine.get();
    sources.network = engine.get();
    sources.deviceName = "test";
    // The pointers above are raw; this shared owner travels with the sources and keeps the engine
    // alive for whoever holds a copy of them.
    sources.owner = engine;

    for (const auto& palette : kPalettes) {
        UiHarness ui(palette.colors(), {1100, 1000});
        auto* model = new PerformanceModel(sources);
        auto* page = new PerformancePage(model, UserDefaults::inMemory(), ui.root.get());
        // The page needs the model in its constructor, so parenting has to wait until here. From
        // now on the model is deleted along with the page.
        model->setParent(page);
        page->resize(ui.root->size());
        ui.root->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasLoaded(); }, 10000));
        // Readings arrive while qWaitFor runs the event loop. Three ticks must pass within 15
        // seconds, or the test stops before a picture is taken.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->vitalsTicks() >= 3; }, 15000));
        QTest::qWait(100);
        saveShot(ui.render(palette.colors().bg),
                 QStringLiteral("performance-simple-%1.png").arg(QLatin1String(palette.name)));

        page->setAdvanced(true);
        // Calling front() on an empty list is undefined, and what this machine runs is not known
        // beforehand.
        if (!model->groups().empty())
            model->toggleExpanded(model->groups().front());
        QTest::qWait(100);
        saveShot(ui.render(palette.colors().bg),
                 QStringLiteral("performance-advanced-%1.png").arg(QLatin1String(palette.name)));
        // A long list scrolls; it is never squeezed into the window's height.
        auto* list = page->findChild<QWidget*>(QStringLiteral("varnelle.performance.list"));
        ASSERT_TRUE(list);
        EXPECT_GE(list->height(), list->minimumSizeHint().height());
        auto* content = page->findChild<QWidget*>(QStringLiteral("varnelle.performance.content"));
        saveShot(
            content->grab().toImage(),
            QStringLiteral("performance-advanced-full-%1.png").arg(QLatin1String(palette.name)));
        page->setAdvanced(false);

        if (!model->groups().empty()) {
            // The group is a real running app here, so the sheet is rejected after its picture and
            // never confirmed.
            page->requestQuit(model->groups().front());
            ASSERT_TRUE(page->openSheet());
            QTest::qWait(50);
            saveShot(page->openSheet()->grab().toImage(),
                     QStringLiteral("performance-quit-%1.png").arg(QLatin1String(palette.name)));
            page->openSheet()->reject();
        }

        ui.root->hide();
        EXPECT_FALSE(model->isSampling()) << "a hidden page samples nothing";
        QTest::qWait(50); // the stopped loop winds down
    }
}

TEST(PerformancePage, AStillOpenAppOffersRetryAndForceInASheet)
{
    for (const auto& palette : kPalettes) {
        // Shared with the model's workers: a sample still running when the test ends keeps it.
        auto shared = std::make_shared<FakeEngine>();
        FakeEngine& engine = *shared;
        FakeTimers timers;
        timers.setAuto(true);
        engine.setVitals(reading());
        // The fake app ignores quit requests for now, which makes the quit below end in an offer
        // instead of a closed app.
        engine.setObeys(false);
        const auto editor = group("ed", "Text Editor", {process(10, "gnome-text-editor")});
        engine.setAlive(10, editor.processes[0].startedAt);
        engine.setGroups({editor});
        PerformanceSources sources;
        sources.provider = &engine;
        sources.grouping = &engine;
        sources.processManager = &engine;
        sources.owner = shared;
        UiHarness ui(palette.colors(), {900, 700});
        auto* model = new PerformanceModel(sources, timers);
        auto* page = new PerformancePage(model, UserDefaults::inMemory(), ui.root.get());
        model->setParent(page);
        runToEnd(model->tick());

        model->selectAllProcesses();
        page->requestBatch(true);
        ASSERT_TRUE(page->openSheet());
        QTest::qWait(50);
        saveShot(page->openSheet()->grab().toImage(),
                 QStringLiteral("performance-batch-%1.png").arg(QLatin1String(palette.name)));
        page->openSheet()->reject();
        EXPECT_FALSE(page->openSheet());
        model->clearSelection();

        runToEnd(model->quit(editor));
        auto* sheet = page->openSheet();
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(model->pendingRecovery()) << "the sheet took the offer";
        ASSERT_TRUE(button(sheet, QStringLiteral("Force Quit")));
        QTest::qWait(50);
        saveShot(sheet->grab().toImage(),
                 QStringLiteral("performance-recovery-%1.png").arg(QLatin1String(palette.name)));

        // Has to change before the click, or the forced quit could be ignored like the first one
        // and the closing message would not come.
        engine.setObeys(true);
        button(sheet, QStringLiteral("Force Quit"))->click();
        // The click only starts the work, so the outcome is polled for up to five seconds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return model->actionMessage() == "Text Editor closed — freed up to 300 MB."; },
            5000));
        EXPECT_EQ(engine.sent().back(), (FakeEngine::Sent{"forceQuit", 10}));
    }
}

} // namespace
