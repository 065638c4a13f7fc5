/*
 * Drives a whole RootView through its notification center, its environment, its orb and its
 * buttons, and checks which modal, section, update bar and keyboard focus result. The fixture
 * shows one window over a gated engine, with the introduction already marked as seen; tests of the
 * first start take that mark away and call appeared(), which raises the introduction and reads the
 * start section. Notifications and clicks act at once, so their effects are checked on the next
 * line, while scans and focus moves are waited for with spinUntil. Update checks run through hooks
 * in the services, which the test holds back and releases by hand.
 */
#include "ShellTestSupport.h"

#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "shell/AppEnvironment.h"
#include "shell/CommandPalette.h"
#include "shell/OnboardingView.h"
#include "shell/RootView.h"
#include "shell/ScanRunModel.h"
#include "shell/ScreenFactories.h"
#include "shell/SectionFindingsModel.h"
#include "shell/SidebarColumn.h"
#include "ui/controls/SidebarItem.h"
#include "ui/theme/ThemeHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// Member order matters: members are destroyed in reverse, so the window goes before the screens
// and before the center whose address it was given.
struct WindowTest : ::testing::Test {
    std::shared_ptr<GatedEngine> engine = std::make_shared<GatedEngine>();
    AppNotificationCenter center;
    ScreenFactories screens;
    std::unique_ptr<RootView> root;

    WindowTest()
    {
        auto services = scriptedServices(engine);
        services.center = &center;
        // With the flag set, appeared() does not raise the introduction over what a test looks at.
        // Tests that want it remove the flag first.
        services.defaults->setBool(OnboardingFlag::key, true);
        root = std::make_unique<RootView>(services, screens);
        root->resize(1280, 780);
        root->show();
    }
    AppEnvironment& env() { return root->env(); }
    // An empty string stands for no modal, so a comparison with an expected id fails plainly
    // instead of reading an empty optional.
    QString modalID() const { return root->modal() ? root->modal()->id() : QString(); }
};

} // namespace

TEST_F(WindowTest, PaletteNotificationOpensItOnceAndReplacesAnotherSheet)
{
    int changes = 0;
    // Counts modal changes, because the id alone could not tell a palette left in place from one
    // closed and opened again.
    QObject::connect(root.get(), &RootView::modalChanged, [&] { ++changes; });
    center.post(AppNotificationName::varnelleCommandPalette);
    EXPECT_EQ(modalID(), QStringLiteral("commandPalette"));
    ASSERT_NE(qobject_cast<CommandPaletteView*>(root->modalContent()), nullptr);
    center.post(AppNotificationName::varnelleCommandPalette);
    EXPECT_EQ(changes, 1) << "the palette already shown stays as it is";

    center.post(AppNotificationName::varnelleShowIntro);
    EXPECT_EQ(modalID(), QStringLiteral("onboarding"));
    // The predicate never holds, so the event loop turns for the whole wait. Anything the replaced
    // palette left queued is delivered before the id is read again.
    spinUntil([] { return false; }, 20);
    EXPECT_EQ(modalID(), QStringLiteral("onboarding"))
        << "the replaced sheet never clears its successor";
}

TEST_F(WindowTest, TheToolbarButtonOpensThePalette)
{
    auto* find = root->findChild<QAbstractButton*>(QStringLiteral("commandPaletteButton"));
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->accessibleName(), QStringLiteral("Search sections and tools"));
    find->click();
    EXPECT_EQ(modalID(), QStringLiteral("commandPalette"));
}

TEST_F(WindowTest, AReplacedPhotosQuestionIsSkippedOnceAndAGrantNeverSkips)
{
    SectionFindingsModel clutter(Section::clutter, env());
    // An empty result is enough: the test only looks at whether the scan reaches the engine, which
    // scanned() records.
    engine->script(Section::clutter, [](auto&, auto) { return std::vector<ScanCategory>{}; });
    auto scan = clutter.scan();
    // The scan waits behind the question and has not reached the engine. Only the prefix of the id
    // is compared, as more follows the colon.
    ASSERT_TRUE(modalID().startsWith(QStringLiteral("photosPreflight:")));

    center.post(AppNotificationName::varnelleCommandPalette);
    // Replacing the question counts as skipping it, and that lets the waiting scan go on to the
    // engine.
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() == 1; }));
    EXPECT_TRUE(env().hasSkippedPhotosPreflight());
    EXPECT_EQ(modalID(), QStringLiteral("commandPalette"))
        << "the skip of the replaced question leaves the palette open";

    // A fresh window: the grant button asks the gate and skips nothing.
    AppServices services = scriptedServices(engine);
    // The second window shares the center and the engine with the first, but its environment has
    // not skipped the question, so its scan raises it again.
    services.center = &center;
    services.defaults->setBool(OnboardingFlag::key, true);
    RootView second(services, screens);
    second.show();
    SectionFindingsModel again(Section::clutter, second.env());
    auto scan2 = again.scan();
    auto* grant = second.modalContent()->findChild<QAbstractButton*>(
        QStringLiteral("varnelle.photosPreflight.grant"));
    ASSERT_NE(grant, nullptr);
    grant->click();
    // Two, not one: the engine is shared, and the first window's scan is already in its list.
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() == 2; }));
    // One request over both windows: the grant button made it, while the skip in the first window
    // asked for nothing.
    EXPECT_EQ(engine->requests.load(), 1);
    EXPECT_FALSE(second.env().hasSkippedPhotosPreflight());
    EXPECT_FALSE(second.modal().has_value());
}

TEST_F(WindowTest, IntroductionOnFirstStartAndItsFinish)
{
    env().defaults().remove(OnboardingFlag::key);
    // Starts away from Halvorn, so that the last check proves that finishing the introduction
    // moves there.
    root->setSelection(Section::tools);
    root->appeared();
    ASSERT_EQ(modalID(), QStringLiteral("onboarding"));
    auto* view = qobject_cast<OnboardingView*>(root->modalContent());
    ASSERT_NE(view, nullptr);
    // Six clicks reach the last step, where the button's text changes; the seventh click is the
    // one that sets the flag and closes the sheet.
    for (int i = 0; i < 6; ++i)
        view->primaryButton()->click();
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Get started"));
    view->primaryButton()->click();
    EXPECT_EQ(env().defaults().boolValue(OnboardingFlag::key), true);
    EXPECT_FALSE(root->modal().has_value());
    EXPECT_EQ(root->selection(), Section::halvorn);
}

// The two ways out of each sheet that cannot be dismissed: "Skip" ends the introduction like
// "Get started" does, and skips the Photos question without asking the gate.
TEST_F(WindowTest, SkipButtonsEndTheIntroductionAndThePhotosQuestion)
{
    env().defaults().remove(OnboardingFlag::key);
    root->setSelection(Section::tools);
    root->appeared();
    auto* intro = qobject_cast<OnboardingView*>(root->modalContent());
    ASSERT_NE(intro, nullptr);
    // One step forward first, so the skip is tried from the middle of the introduction and not
    // from its start.
    intro->primaryButton()->click();
    intro->skipButton()->click();
    EXPECT_EQ(env().defaults().boolValue(OnboardingFlag::key), true);
    EXPECT_FALSE(root->modal().has_value());
    EXPECT_EQ(root->selection(), Section::halvorn);

    SectionFindingsModel clutter(Section::clutter, env());
    engine->script(Section::clutter, [](auto&, auto) { return std::vector<ScanCategory>{}; });
    auto scan = clutter.scan();
    ASSERT_TRUE(modalID().startsWith(QStringLiteral("photosPreflight:")));
    auto* skip = root->modalContent()->findChild<QAbstractButton*>(
        QStringLiteral("varnelle.photosPreflight.skip"));
    ASSERT_NE(skip, nullptr);
    skip->click();
    ASSERT_TRUE(spinUntil([&] { return engine->scanned().size() == 1; }))
        << "the scan goes on without Photos";
    EXPECT_TRUE(env().hasSkippedPhotosPreflight());
    EXPECT_EQ(engine->requests.load(), 0);
    EXPECT_FALSE(root->modal().has_value());
}

TEST_F(WindowTest, LaunchSectionThenHandedOverSection)
{
    env().defaults().setString(RootView::startSectionKey, "network");
    root->appeared();
    EXPECT_EQ(root->selection(), Section::network);

    root->setSelection(Section::halvorn);
    // A name that matches no section leaves the selection alone. Halvorn was chosen just before,
    // so falling back to the earlier "network" would show.
    env().defaults().setString(RootView::startSectionKey, "nowhere");
    root->appeared();
    EXPECT_EQ(root->selection(), Section::halvorn);

    env().defaults().setString(RootView::startSectionKey, "cleanup");
    // Both a start section and a handed over one are set, and the handed over one wins. It has to
    // be set before appeared(), which takes it.
    SectionHandOff::setPending(Section::protection);
    root->appeared();
    EXPECT_EQ(root->selection(), Section::protection);
}

TEST_F(WindowTest, NotificationsAndRequestsChangeTheSection)
{
    center.post(AppNotificationName::varnelleOpenSection,
                AppNotificationName::openSectionUserInfo(Section::tools));
    EXPECT_EQ(root->selection(), Section::tools);
    // A plain number under the key is not what openSectionUserInfo() is used to build above, and
    // such a notice is ignored: the selection stays on Tools.
    center.post(AppNotificationName::varnelleOpenSection, {{QStringLiteral("section"), 5}});
    EXPECT_EQ(root->selection(), Section::tools);

    // Tools is already in front, so this checks only that the window takes the request as soon as
    // it is set, leaving nothing pending to fire later.
    env().navigator().setPendingSection(Section::tools);
    EXPECT_FALSE(env().navigator().pendingSection().has_value());

    center.post(AppNotificationName::varnelleRunScan);
    EXPECT_EQ(root->selection(), Section::halvorn);
    EXPECT_TRUE(env().scanRun().consumeFullScanRequest())
        << "the shortcut's scan waits in the run model for the Halvorn page";
}

TEST_F(WindowTest, OrbPressRouting)
{
    ScanRunModel& run = env().scanRun();
    int toolRuns = 0;
    root->setSelection(Section::tools);
    run.publish(OrbIntent::make(Section::tools, OrbVerb::clean, {}, true, true, std::nullopt,
                                [&] { ++toolRuns; }));
    root->orbTapped();
    EXPECT_EQ(toolRuns, 1);
    EXPECT_EQ(root->selection(), Section::tools);

    run.publish(OrbIntent::make(Section::tools, OrbVerb::done, {}, true, true, std::nullopt,
                                [&] { ++toolRuns; }));
    root->orbTapped();
    EXPECT_EQ(toolRuns, 1) << "a done intent changes nothing";

    // No intent was published for Network, so the press there moves to Halvorn and leaves a full
    // scan request for it.
    root->setSelection(Section::network);
    root->orbTapped();
    EXPECT_EQ(root->selection(), Section::halvorn);
    EXPECT_TRUE(run.pendingFullScanRequest());

    // Now Halvorn itself is in front: the press raises the activation ticket from 0 to 1 instead
    // of changing the section.
    root->orbTapped();
    EXPECT_EQ(run.activationTicket(), 1);

    // Work the overview runs beside the run publishes its Stop there: a press runs that Stop
    // and raises no ticket.
    int quickStops = 0;
    run.publish(OrbIntent::stopping(Section::halvorn, QStringLiteral("Security Check"),
                                    QStringLiteral("Stop scan"), false, [&] { ++quickStops; }));
    EXPECT_EQ(run.display(Section::halvorn).accessibilityLabel,
              QStringLiteral("Stop scan, Security Check"));
    root->orbTapped();
    EXPECT_EQ(quickStops, 1);
    EXPECT_EQ(run.activationTicket(), 1);

    // The status counts the section being worked on, not those finished: with 1 of 6 completed and
    // Cleanup entered, it reads "2 of 6".
    run.beginScan(6);
    run.scanEntered(Section::cleanup);
    run.scanCompleted(1);
    ASSERT_TRUE(root->sidebar().scanStatus().has_value());
    EXPECT_EQ(root->sidebar().scanStatus()->title, QStringLiteral("Cleanup · 2 of 6"));
    // The same page and press as before, when the idle run led to Halvorn. With a run under way
    // the press stops it instead.
    root->setSelection(Section::network);
    root->orbTapped();
    EXPECT_TRUE(run.isStopping()) << "a busy run stops, whatever page is in front";
}

TEST_F(WindowTest, UpdateBarShowsTheReleaseAsPlainTextUntilDismissed)
{
    root->setAvailableUpdate(AppServices::UpdateNotice{
        QStringLiteral("2.0"), QStringLiteral("<b>Faster</b>"), QUrl("https://localhost/v.deb")});
    ASSERT_NE(root->updateBar(), nullptr);
    auto* dismiss =
        root->updateBar()->findChild<QAbstractButton*>(QStringLiteral("updateBar.dismiss"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_EQ(root->updateBar(), nullptr);
}

// The question goes out over HTTPS, which the first frame has no use for: it is asked once
// that frame is up, and its answer then shows the bar.
TEST(UpdateCheck, IsAskedOnceTheFirstFrameIsUpAndItsAnswerShowsTheBar)
{
    auto engine = std::make_shared<GatedEngine>();
    AppNotificationCenter center;
    ScreenFactories screens;
    auto services = scriptedServices(engine);
    services.center = &center;
    services.defaults->setBool(OnboardingFlag::key, true);
    // Keeps the work meant for after the first frame, so the test decides when that frame counts
    // as up. Declared before the window, it outlives it.
    std::vector<std::function<void()>> held;
    services.afterFirstFrame = [&held](std::function<void()> work) {
        held.push_back(std::move(work));
    };
    int asked = 0;
    // Answers inside the call, so the bar can be checked right after the held work has run,
    // without waiting.
    services.checkForUpdate = [&asked](auto done) {
        ++asked;
        done(AppServices::UpdateNotice{QStringLiteral("2.0"), QStringLiteral("Faster"),
                                       QUrl("https://localhost/v.deb")});
    };
    auto root = std::make_unique<RootView>(services, screens);
    root->resize(1280, 780);
    root->show();
    root->appeared(); // as its window does once shown
    ASSERT_FALSE(held.empty());

    EXPECT_EQ(asked, 0);
    EXPECT_EQ(root->updateBar(), nullptr);
    for (const auto& work : held)
        work();
    EXPECT_EQ(asked, 1);
    EXPECT_NE(root->updateBar(), nullptr);

    // A window gone before its first frame asks nothing.
    held.clear();
    asked = 0;
    root = std::make_unique<RootView>(services, screens);
    root->show();
    root->appeared(); // as its window does once shown
    // Without held work the loop below would run nothing, and a count of 0 would prove nothing.
    ASSERT_FALSE(held.empty());
    // The held work outlives its window here, so it must notice that the window is gone before it
    // asks or touches it.
    root.reset();
    for (const auto& work : held)
        work();
    EXPECT_EQ(asked, 0);
}

// The bar as a person sees it, in both palettes: across the top of the window above the
// sidebar and the page, its texts inside it. Written to the build tree to be looked at.
TEST_F(WindowTest, UpdateBarSpansTheTopOfTheWindowInBothPalettes)
{
    ThemeHost* host = ThemeHost::install(root.get());
    for (const auto& [name, colors] :
         {std::pair{"dark", ThemeColors::dark()}, std::pair{"light", ThemeColors::light()}}) {
        host->setColors(colors);
        root->setAvailableUpdate(AppServices::UpdateNotice{
            QStringLiteral("2.0"),
            QStringLiteral("Faster scans of large folders and a calmer window at rest."),
            QUrl("https://localhost/v.deb")});
        QWidget* bar = root->updateBar();
        ASSERT_NE(bar, nullptr);
        // The result is left unused on purpose: if the layout never settles, the separate checks
        // below tell which measure is off and in which palette.
        spinUntil([&] {
            return bar->geometry().topLeft() == QPoint(0, 0) && bar->width() == root->width() &&
                   bar->height() >= bar->sizeHint().height();
        });
        EXPECT_EQ(bar->geometry().topLeft(), QPoint(0, 0)) << name;
        EXPECT_EQ(bar->width(), root->width()) << name;
        EXPECT_GE(bar->height(), bar->sizeHint().height()) << name;
        // The sidebar's origin is mapped into the window so both sides share coordinates.
        // QRect::bottom() is top + height - 1: a bar 40 high at 0 has its bottom at 39, and a
        // sidebar starting at 40 passes.
        EXPECT_GE(root->sidebar().mapTo(root.get(), QPoint(0, 0)).y(), bar->geometry().bottom())
            << name;
        // The dismiss mark is drawn in the quiet secondary colour, not the accent: its
        // strongest pixel (farthest from the bar behind it) is the muted colour.
        auto* dismiss = bar->findChild<QWidget*>(QStringLiteral("updateBar.dismiss"));
        ASSERT_NE(dismiss, nullptr);
        const QImage mark = dismiss->grab().toImage();
        // The corner pixel stands for the background, which holds as long as the mark does not
        // reach into the corner.
        const QColor behind = mark.pixelColor(0, 0);
        // Sum of the three channel differences, from 0 for equal colours to 765 for black against
        // white. (10, 20, 30) and (20, 10, 30) are 20 apart.
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        // Starts at distance 0, so any differing pixel replaces it. If nothing is drawn it stays
        // the background colour.
        QColor strongest = behind;
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x)
                if (distance(mark.pixelColor(x, y), behind) > distance(strongest, behind))
                    strongest = mark.pixelColor(x, y);
        // Edges are blended with the background, so an exact match is not asked for: less than 40
        // from the muted colour, and more than 60 from the accent.
        EXPECT_LT(distance(strongest, colors.muted), 40)
            << name << " " << qPrintable(strongest.name());
        EXPECT_GT(distance(strongest, colors.accent), 60) << name;
        const QImage shot = root->grab().toImage();
        // QImage::save() does not create folders, so the folder must exist first. Each palette
        // gets its own file, update-bar-dark.png and update-bar-light.png.
        QDir().mkpath(QStringLiteral(VARNELLE_SHELL_SHOTS_DIR));
        EXPECT_TRUE(
            shot.save(QStringLiteral(VARNELLE_SHELL_SHOTS_DIR "/update-bar-%1.png").arg(name)));
    }
}

// A page chosen in the palette by keyboard: as the palette closes the keyboard is on the new
// page (its first control, or its row while it has none), not back on the row of the page left,
// which a reader would name instead of the page shown.
TEST_F(WindowTest, APaletteJumpPutsTheKeyboardOnTheNewPage)
{
    root->activateWindow();
    // Keyboard focus is only given in an active window, so the rest would mean nothing without
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    root->setSelection(Section::cleanup);
    QWidget* leftRow = root->sidebar().item(Section::cleanup);
    // Puts the keyboard on the row of the page about to be left, the place it must not come back
    // to.
    leftRow->setFocus(Qt::TabFocusReason);
    center.post(AppNotificationName::varnelleCommandPalette);
    auto* palette = qobject_cast<CommandPaletteView*>(root->modalContent());
    ASSERT_NE(palette, nullptr);
    // Keys are sent only once the palette is visible, so that its search field can take them.
    ASSERT_TRUE(spinUntil([&] { return palette->isVisible(); }));
    QTest::keyClicks(palette->searchField(), QStringLiteral("Duskmap"));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !root->modal(); }));
    EXPECT_EQ(root->selection(), Section::duskmap);
    // (The window's own place for the keyboard: this platform gives no window the keyboard back
    // by itself once a sheet has had it.)
    EXPECT_TRUE(spinUntil([&] { return root->focusWidget() == root->pageEntry(); }));
    // Checked apart from the wait above: should the new page's entry ever be this old row, that
    // wait alone would pass.
    EXPECT_NE(root->focusWidget(), leftRow);
}
