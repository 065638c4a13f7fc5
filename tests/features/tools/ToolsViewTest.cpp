/*
 * Runs the tools page and the disk map against a real maintenance engine confined to a generated
 * home, then checks both the models and the widgets. RealHome builds the folders and the engine;
 * each test wraps that engine in an AppEnvironment, waits for loading with spinUntil, and acts
 * through the navigator, the model or simulated input. Work finishes asynchronously, so a test
 * must wait for one state before it triggers the next. The view rebuilds its widgets when the
 * model or layer changes, so the tests look widgets up again or hold them in a QPointer. The last
 * suite saves screenshots of both layers in both palettes.
 */
#include "features/tools/ToolsView.h"
#include "core/settings/UserDefaults.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "features/duskmap/DuskmapModel.h"
#include "features/tools/ToolsModel.h"
#include "shell/AppEnvironment.h"
#include "shell/SectionFindingsModel.h"
#include "shell/ShellTestSupport.h"
#include "ui/controls/ThemedButton.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/sheets/CleanupCelebration.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace varnelle {
namespace {

using test::spinUntil;

// The byte count is the exact file length, so the sums the tests compare against can be read off
// their writeFile calls.
void writeFile(const fs::path& path, std::size_t bytes)
{
    // An ofstream does not create missing folders: without this the open would fail silently and
    // the file would simply be absent.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

// A real engine whose home, Trash and system folders all live in a temporary folder.
struct RealHome {
    // Every root the engine works on is redirected below the temporary folder, so emptying the
    // Trash here deletes only generated files. A path left out would keep whatever default the
    // options have.
    RealHome()
    {
        home = fs::path(dir.path().toStdString()) / "home";
        const fs::path outside = fs::path(dir.path().toStdString()) / "outside";
        // Only these four folders are created. The flatpak, snap, snapd and dpkg paths set further
        // down point at nothing, so the engine meets them as missing.
        for (const char* sub : {"tmp", "x11", "var/cache", "var/log"})
            fs::create_directories(outside / sub);
        trash = home / ".local/share/Trash";
        // A freedesktop Trash is a pair of folders: "files" holds the items and "info" one
        // .trashinfo record for each.
        fs::create_directories(trash / "files");
        fs::create_directories(trash / "info");

        LinuxMaintenanceEngine::Options o;
        o.home = home;
        o.tempRoot = (outside / "tmp").string();
        o.x11SocketDir = (outside / "x11").string();
        o.systemCachesRoot = (outside / "var/cache").string();
        o.systemLogsRoot = (outside / "var/log").string();
        o.systemFlatpak = outside / "flatpak";
        o.snapMounts = outside / "snap";
        o.snapd = outside / "snapd";
        o.dpkgAdmin = outside / "dpkg";
        o.defaults = UserDefaults::inMemory();
        o.applicationDirectories = std::vector<fs::path>{};
        MaintenanceTools::Environment tools;
        tools.dataHome = home / ".local/share";
        // A local copy lets the lambda capture the path by value. Capturing the member would
        // capture this, and the engine is shared, so it could outlive the struct.
        const fs::path trashRoot = trash;
        tools.trashDirectories = [trashRoot] {
            return std::vector<platform::TrashDirectory>{{trashRoot, {}}};
        };
        o.tools = tools;
        engine = std::make_shared<LinuxMaintenanceEngine>(o);
    }

    // Members are destroyed in reverse order, so the struct drops its hold on the engine before
    // the temporary folder is removed.
    QTemporaryDir dir;
    fs::path home;
    fs::path trash;
    std::shared_ptr<LinuxMaintenanceEngine> engine;
};

// The page's whole path on a generated tree: the home scan, two drills, Home.
TEST(EndToEnd, DuskmapDrillsTwoLevelsAndGoesHome)
{
    // Declared first so that it is destroyed last: the environment and the model that use the
    // engine go before the folder under it does.
    RealHome real;
    writeFile(real.home / "Videos/trip/day1.mkv", 900'000);
    writeFile(real.home / "Videos/trip/day2.mkv", 500'000);
    writeFile(real.home / "Videos/short.mp4", 200'000);
    writeFile(real.home / "Documents/report.odt", 40'000);
    AppEnvironment env{test::scriptedServices(real.engine)};
    DuskmapModel model{env};
    model.appear();
    // An error ends the wait as well as a result does, so a failed scan is reported at once
    // instead of after the full minute.
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::holds_alternative<SectionFindingsModel::Results>(model.scan().phase()) ||
                   std::holds_alternative<SectionFindingsModel::Error>(model.scan().phase());
        },
        60000));
    ASSERT_TRUE(model.levelCategories())
        << std::get<SectionFindingsModel::Error>(model.scan().phase()).text;

    // Searches the level shown at the time of the call, so the same name lookup works at home and
    // after each drill. It returns a copy, which stays valid when a drill replaces the level.
    auto findItem = [&](const std::string& name) -> std::optional<ScanItem> {
        for (const auto& c : *model.levelCategories())
            for (const auto& i : c.items)
                if (i.displayName == name)
                    return i;
        return std::nullopt;
    };
    const auto videos = findItem("Videos");
    ASSERT_TRUE(videos);
    model.drill(*videos);
    // The stack grows only once the drill has landed; looking for "trip" before that would search
    // the home level, where it does not exist.
    ASSERT_TRUE(spinUntil([&] { return !model.stack().empty(); }, 30000));
    const auto trip = findItem("trip");
    ASSERT_TRUE(trip);
    // 900,000 + 500,000 bytes of the two clips. It is a lower bound, so a measurement that counts
    // whole disk blocks passes too.
    EXPECT_GE(trip->bytes, 1'400'000);
    model.drill(*trip);
    ASSERT_TRUE(spinUntil([&] { return model.stack().size() == 2; }, 30000));
    EXPECT_EQ(model.stack()[0].name, "Videos");
    EXPECT_EQ(model.stack()[1].name, "trip");
    EXPECT_TRUE(findItem("day1.mkv"));
    EXPECT_GE(model.measuredBytes(), 1'400'000);

    model.goHome();
    // No wait here: going home has to take effect before goHome returns.
    EXPECT_TRUE(model.stack().empty());
    // "Documents" exists only at the top level, so finding it shows that the items went back along
    // with the stack.
    EXPECT_TRUE(findItem("Documents"));
}

TEST(EndToEnd, EmptyTrashEmptiesATrashWithItems)
{
    RealHome real;
    writeFile(real.trash / "files/old.txt", 30'000);
    // 30,000 + 20,000 bytes give the 50,000 expected below, both as the estimate and as the space
    // reclaimed. The nested file also makes the run delete a folder that is not empty.
    writeFile(real.trash / "files/folder/inner.bin", 20'000);
    std::ofstream(real.trash / "info/old.txt.trashinfo")
        << "[Trash Info]\nPath=" << (real.home / "old.txt").string()
        << "\nDeletionDate=2026-01-01T10:00:00\n";
    // A trashed folder has one record for the whole folder; inner.bin needs none of its own.
    std::ofstream(real.trash / "info/folder.trashinfo")
        << "[Trash Info]\nPath=" << (real.home / "folder").string()
        << "\nDeletionDate=2026-01-01T10:00:00\n";

    auto store = std::make_shared<test::RecordingStore>();
    AppEnvironment env{test::scriptedServices(real.engine, store)};
    ToolsModel model{env};
    model.appear();
    ASSERT_TRUE(spinUntil([&] { return model.isLoaded(); }, 30000));
    // The request only leaves the tool pending. Nothing is deleted until confirmPending is called.
    env.navigator().run("empty-trash");
    ASSERT_TRUE(spinUntil([&] { return model.pendingTool().has_value(); }));
    // A missing estimate counts as 0 and fails the comparison instead of throwing.
    EXPECT_GE(model.pendingTool()->estimatedBytes.value_or(0), 50'000);
    model.confirmPending();
    // This wait relies on isRunning being true as soon as confirmPending returns; otherwise it
    // would pass at once and no result would be there yet.
    ASSERT_TRUE(spinUntil([&] { return !model.isRunning(); }, 30000));
    ASSERT_TRUE(model.lastResult()) << model.errorMessage().value_or("");
    EXPECT_FALSE(model.errorMessage());
    EXPECT_GE(model.lastResult()->reclaimedBytes, 50'000);
    // The "files" folder itself has to survive the run, since is_empty throws on a path that does
    // not exist.
    EXPECT_TRUE(fs::is_empty(real.trash / "files"));
    EXPECT_EQ(store->events().size(), 1u);
    EXPECT_TRUE(model.celebration());

    // The emptied Trash has nothing left to do: asked again, it says so and asks nothing.
    ASSERT_TRUE(spinUntil(
        [&] { return !model.tools().empty() && model.tools().front().nothingToDo.has_value(); }));
    env.navigator().run("empty-trash");
    ASSERT_TRUE(spinUntil([&] { return model.notice().has_value(); }));
    EXPECT_EQ(model.notice(), "Your Trash is already empty.");
    EXPECT_FALSE(model.pendingTool());
    EXPECT_FALSE(model.errorMessage());
    // Still the one event from the first run: a request that ends in a notice records nothing.
    EXPECT_EQ(store->events().size(), 1u);
}

// The page rebuilds as the emptied Trash is read again; the celebration stays in front, its
// Done takes the click, and once it is gone the page's own controls get theirs.
TEST(ToolsViewTest, TheEmptyTrashCelebrationStaysInFrontOfThePageRebuild)
{
    RealHome real;
    writeFile(real.trash / "files/old.txt", 30'000);
    std::ofstream(real.trash / "info/old.txt.trashinfo")
        << "[Trash Info]\nPath=" << (real.home / "old.txt").string()
        << "\nDeletionDate=2026-01-01T10:00:00\n";
    AppEnvironment env{test::scriptedServices(real.engine)};
    // Created after the environment, so the widget tree, which includes the view, is torn down
    // while the environment still exists.
    QWidget root;
    root.resize(1100, 1300);
    ThemeHost::install(&root, ThemeColors::dark());
    auto* layout = new QVBoxLayout(&root);
    auto* screen = new ToolsView(env, &root);
    layout->addWidget(screen);
    root.show();
    ToolsModel& model = screen->model();
    ASSERT_TRUE(spinUntil([&] { return model.isLoaded(); }, 30000));
    env.navigator().run("empty-trash");
    ASSERT_TRUE(spinUntil([&] { return model.pendingTool().has_value(); }));
    model.confirmPending();
    // Searches from the window, not the view, so the overlay is found wherever in the window it is
    // parented. Each call looks again, so no stale pointer is kept.
    const auto overlay = [&] { return screen->window()->findChild<CelebrationOverlay*>(); };
    ASSERT_TRUE(spinUntil([&] { return overlay() != nullptr; }, 30000));
    // The Trash read again after the run: the page is rebuilt with the tool's "nothing to do".
    ASSERT_TRUE(spinUntil([&] {
        return !model.isRunning() && !model.tools().empty() &&
               model.tools().front().nothingToDo.has_value();
    }));
    // The condition is never true, so this simply runs the event loop for 50 ms and lets the
    // rebuild finish.
    spinUntil([] { return false; }, 50);
    // Widgets released with deleteLater stay in the tree until this event is delivered. Sending it
    // now removes the replaced ones before the hit test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QWindow* window = root.windowHandle();
    CelebrationOverlay* shown = overlay();
    // cardRect is in the overlay's own coordinates, while childAt below expects those of root.
    const QPoint card = shown->mapTo(&root, shown->cardRect().center().toPoint());
    // childAt returns the topmost visible child at the point, so a rebuilt page lying over the
    // overlay would show up here as one of its own widgets.
    QWidget* hit = root.childAt(card);
    EXPECT_TRUE(hit == shown || shown->isAncestorOf(hit))
        << "the celebration is covered by " << (hit ? hit->metaObject()->className() : "nothing");
    shown->doneButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(spinUntil([&] {
        // Flushed on every poll, because an overlay that is closed but not yet deleted would still
        // be found by findChild.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return overlay() == nullptr;
    }));

    QPointer<QAbstractButton> diskSpeed;
    for (auto* button : screen->findChildren<QAbstractButton*>())
        if (button->accessibleName() == QStringLiteral("Disk speed test") &&
            button->isVisibleTo(&root))
            diskSpeed = button;
    ASSERT_TRUE(diskSpeed);
    int clicks = 0;
    QObject::connect(diskSpeed, &QAbstractButton::clicked, [&] { ++clicks; });
    // Sent to the window, not to the button, so Qt picks the receiver by position. A click sent
    // straight to the button would succeed even with an overlay on top.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      diskSpeed->mapTo(&root, diskSpeed->rect().center()));
    EXPECT_EQ(clicks, 1) << "no hidden overlay takes the click";
}

// On the page, a tool with nothing to do shows why in place of its button.
TEST(ToolsViewTest, AToolWithNothingToDoShowsWhyInsteadOfAButton)
{
    RealHome real; // an empty Trash and no applications folder
    AppEnvironment env{test::scriptedServices(real.engine)};
    QWidget root;
    root.resize(1100, 1300);
    ThemeHost::install(&root, ThemeColors::dark());
    auto* layout = new QVBoxLayout(&root);
    auto* screen = new ToolsView(env, &root);
    layout->addWidget(screen);
    root.show();
    ASSERT_TRUE(spinUntil([&] { return screen->model().isLoaded(); }, 30000));
    // The simple layer's ring counts what the headline counts: no tool is ready.
    const auto ring = [&]() -> VerdictStatusRing* {
        // Looked up on every call, since a rebuild may replace the ring; the null result lets the
        // waits below poll through the gap.
        for (auto* r : screen->findChildren<VerdictStatusRing*>())
            if (r->isVisibleTo(&root))
                return r;
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return ring() != nullptr; }));
    EXPECT_EQ(ring()->value(), QStringLiteral("0"));
    EXPECT_EQ(ring()->accessibleName(), QStringLiteral("0, tools ready"));
    EXPECT_EQ(ring()->fraction(), 0.0);
    fs::create_directories(real.home / ".local/share/applications"); // one tool has work now
    // A second appear makes the model read the folders again, so the test does not depend on the
    // new folder being noticed by itself.
    screen->model().appear();
    ASSERT_TRUE(spinUntil([&] { return ring() && ring()->value() == QStringLiteral("1"); }));
    EXPECT_EQ(ring()->accessibleName(), QStringLiteral("1, tool ready"));
    // With one tool ready the ring is half full. The exact comparison is fine because 0.5 has an
    // exact binary form.
    EXPECT_EQ(ring()->fraction(), 0.5);
    // fs::remove deletes only an empty folder, which this still is as nothing was written into it.
    fs::remove(real.home / ".local/share/applications");
    screen->model().appear();
    ASSERT_TRUE(spinUntil([&] { return ring() && ring()->value() == QStringLiteral("0"); }));
    screen->model().mode().setMode(PageMode::advanced);
    const auto shows = [&](const QString& text) {
        for (auto* label : screen->findChildren<ThemedText*>())
            if (label->text() == text && label->isVisibleTo(&root))
                return true;
        return false;
    };
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("Your Trash is already empty.")); }));
    EXPECT_TRUE(shows(QStringLiteral("No Applications folder found to re-register.")));
    // The buttons are keyed by tool id, so a missing key means the tool has no button at all, not
    // one that is disabled.
    EXPECT_FALSE(screen->runButtons().contains("empty-trash"));
    EXPECT_FALSE(screen->runButtons().contains("rebuild-launch-services"));
}

// A change that arrives while a button is held must not take the button away before its
// release: the click is delivered, and the page catches up afterwards.
TEST(ToolsViewTest, AButtonHeldWhileThePageChangesStillGetsItsClick)
{
    RealHome real;
    // The Trash is empty and so gets no run button; this folder supplies the one that the final
    // wait looks for.
    fs::create_directories(real.home / ".local/share/applications"); // a tool with work to do
    AppEnvironment env{test::scriptedServices(real.engine)};
    QWidget root;
    root.resize(1100, 1300);
    ThemeHost::install(&root, ThemeColors::dark());
    auto* layout = new QVBoxLayout(&root);
    auto* screen = new ToolsView(env, &root);
    layout->addWidget(screen);
    root.show();
    ASSERT_TRUE(spinUntil([&] { return screen->model().isLoaded(); }, 30000));
    spinUntil([] { return false; }, 50);

    // A QPointer turns null when its button is deleted, which lets the check after the layer
    // change detect that instead of reading freed memory.
    QPointer<QAbstractButton> card;
    for (auto* button : screen->findChildren<QAbstractButton*>())
        if (button->accessibleName() == QStringLiteral("Disk speed test"))
            card = button;
    ASSERT_TRUE(card);
    int clicks = 0;
    QObject::connect(card, &QAbstractButton::clicked, [&] { ++clicks; });
    QWindow* window = root.windowHandle();
    const QPoint at = card->mapTo(&root, card->rect().center());

    QTest::mousePress(window, Qt::LeftButton, {}, at);
    ASSERT_TRUE(card->isDown());
    screen->model().mode().setMode(PageMode::advanced); // the page would rebuild now
    // Forces any deletion already scheduled to happen while the button is down, so a page that
    // dropped it too early is caught below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spinUntil([] { return false; }, 50);
    ASSERT_TRUE(card) << "the held button was deleted";
    // Run buttons appear with the advanced layer, so an empty map shows that the rebuild is still
    // held back.
    EXPECT_TRUE(screen->runButtons().empty()); // not yet rebuilt
    // Released at the point of the press: Qt emits clicked only if the release lands on the button
    // that was pressed.
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks, 1);

    // Once let go, the page shows the change.
    EXPECT_TRUE(spinUntil([&] { return !screen->runButtons().empty(); }));
}

// Flipping a switch rebuilds the page; the keyboard stays on the switch, so the next Space
// flips it back instead of acting on the sidebar's first section.
TEST(ToolsViewTest, AFlippedSwitchKeepsTheKeyboard)
{
    RealHome real;
    AppEnvironment env{test::scriptedServices(real.engine)};
    QWidget root;
    root.resize(1100, 1300);
    ThemeHost::install(&root, ThemeColors::dark());
    auto* layout = new QVBoxLayout(&root);
    auto* before = new QPushButton(QStringLiteral("Before"), &root); // what Qt would fall to
    layout->addWidget(before);
    auto* screen = new ToolsView(env, &root);
    layout->addWidget(screen);
    root.show();
    // hasFocus is true only in the active window, so without this wait the focus check could fail
    // for reasons unrelated to the page.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    ASSERT_TRUE(spinUntil([&] { return screen->model().isLoaded(); }, 30000));
    screen->model().mode().setMode(PageMode::advanced);
    spinUntil([] { return false; }, 50);

    // Finds the switch by its accessible name, because flipping it rebuilds the page and the
    // earlier pointer may no longer be valid.
    const auto switchNamed = [&](const QString& name) -> QAbstractButton* {
        for (auto* button : screen->findChildren<QAbstractButton*>())
            if (button->accessibleName() == name && button->isVisible())
                return button;
        return nullptr;
    };
    const QString name = QStringLiteral("Remember Advanced view");
    QAbstractButton* toggle = switchNamed(name);
    ASSERT_NE(toggle, nullptr);
    // The starting state is read, not assumed; the test only needs the first Space to change it
    // and the second to restore it.
    const bool was = toggle->isChecked();
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] {
        QAbstractButton* now = switchNamed(name);
        return now && now->isChecked() != was;
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAbstractButton* rebuilt = switchNamed(name);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->hasFocus())
        << "focus is on "
        << (QApplication::focusWidget()
                ? QApplication::focusWidget()->accessibleName().toStdString()
                : std::string("nothing"));
    // Goes to whatever holds the focus, not to the switch found above. If the focus had moved
    // elsewhere, the switch would not flip back and the wait would fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(spinUntil([&] {
        QAbstractButton* now = switchNamed(name);
        return now && now->isChecked() == was;
    }));
    screen->model().mode().setMode(PageMode::simple);
}

// The tools page in both layers and both palettes, with a result and a failure banner.
class ToolsViewShots : public ::testing::TestWithParam<bool> {};

TEST_P(ToolsViewShots, Layers)
{
    const ThemeColors& colors = GetParam() ? ThemeColors::dark() : ThemeColors::light();
    const QString suffix = GetParam() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    RealHome real;
    // Gives the Trash something to empty; without it the advanced layer would show no empty-trash
    // button to click.
    writeFile(real.trash / "files/old.txt", 30'000);
    // The engine's own helper is never asked anything here: it reads as not installed.
    AppEnvironment env{test::scriptedServices(real.engine)};
    QWidget root;
    root.resize(1100, 1300);
    ThemeHost::install(&root, colors);
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new ToolsView(env, &root);
    layout->addWidget(screen);
    QPalette pal = root.palette();
    pal.setColor(QPalette::Window, colors.bg);
    root.setPalette(pal);
    // A plain widget paints no background of its own by default; this fills it with the palette
    // colour set above, so the images show the theme's background.
    root.setAutoFillBackground(true);
    root.show();
    ASSERT_TRUE(spinUntil([&] { return screen->model().isLoaded(); }, 30000));
    spinUntil([] { return false; }, 100);
    // The macro has to come from the build as a string literal, because QStringLiteral accepts
    // nothing else.
    const QString dir = QStringLiteral(VARNELLE_TOOLS_SHOTS_DIR);
    // Saving a pixmap does not create folders, so the target has to exist first.
    QDir().mkpath(dir);
    // Only the saving is checked. The image is not compared with a reference, so a change in looks
    // does not fail the test.
    EXPECT_TRUE(root.grab().save(dir + "/tools-simple" + suffix));

    screen->model().mode().setMode(PageMode::advanced);
    ASSERT_TRUE(spinUntil([&] { return screen->runButtons().count("empty-trash") > 0; }));
    EXPECT_TRUE(root.grab().save(dir + "/tools-advanced" + suffix));

    // The confirmation of the destructive tool.
    screen->runButtons().at("empty-trash")->click();
    // The confirmation is created in response to the click, so it is awaited before its pointer is
    // used.
    ASSERT_TRUE(spinUntil([&] { return screen->confirmation() != nullptr; }));
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(screen->confirmation()->grab().save(dir + "/tools-confirm" + suffix));
    screen->confirmButton()->click();
    // Waits for the result as well as for the run to end, since "not running" alone also holds
    // before the run begins.
    ASSERT_TRUE(spinUntil(
        [&] { return screen->model().lastResult().has_value() && !screen->model().isRunning(); },
        30000));
    EXPECT_TRUE(spinUntil([&] { return !screen->model().celebration(); })); // to the overlay
    EXPECT_TRUE(root.grab().save(dir + "/tools-result-celebration" + suffix));
}

// Bool supplies false and true, so the test runs once for each palette; the lambda turns the value
// into the readable end of the test's name.
INSTANTIATE_TEST_SUITE_P(Palettes, ToolsViewShots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace varnelle
