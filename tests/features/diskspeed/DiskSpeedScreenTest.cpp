/*
 * Drives the speed test screen and the disk picker as real widgets over the hand-driven fakes. The
 * tests build a screen or a picker, work it by clicks, keys or direct calls on the model, play the
 * tester through the shared script, and settle the event loop before looking widgets up by object
 * name. Lookups are repeated after changes because a rebuild can replace a widget. Along the way
 * the screen and picker are saved as images in both palettes. The rest covers the readouts'
 * shrinking, the picker's rows, closing during a run, keyboard focus, and permission for a chosen
 * disk.
 */
#include "features/diskspeed/DiskSpeedModel.h"
#include "features/diskspeed/DiskSpeedView.h"
#include "features/diskspeed/DiskVolumeListModel.h"
#include "features/diskspeed/DiskVolumePickerView.h"

#include "common/TestSupport.h"
#include "core/disk/DiskSpeedScratch.h"
#include "core/settings/UserDefaults.h"
#include "engine/diskspeed/DiskSpeedTester.h"
#include "features/diskspeed/DiskSpeedFakes.h"
#include "ui/UiTestSupport.h"
#include "ui/text/FittedLine.h"
#include "ui/text/ThemedText.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QTest>

#include <QDir>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <cmath>

namespace varnelle {
namespace {

using test::FakeTester;
using test::FakeVolumes;

// Writes the image to the folder built into the test and, if VARNELLE_UI_SHOTS is set and not
// empty, to that folder as well. Missing folders are created first, and a failed save is reported
// without ending the test, so the remaining shots are still taken.
void saveFeatureShot(const QImage& image, const QString& name)
{
    QStringList dirs{QStringLiteral(VARNELLE_FEATURE_SHOTS_DIR)};
    if (const QByteArray extra = qgetenv("VARNELLE_UI_SHOTS"); !extra.isEmpty())
        dirs << QString::fromLocal8Bit(extra);
    for (const QString& dir : dirs) {
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name)) << name.toStdString();
    }
}

struct ScreenFixture : ::testing::Test {
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<DiskSpeedScratch::Journal> journal =
        std::make_shared<DiskSpeedScratch::Journal>(defaults, "journal");
    // The fixture's fakes outlive each Screen, which is a local of a test body; the model reaches
    // volumes through a pointer that does not own it.
    FakeVolumes volumes;
    std::shared_ptr<FakeTester::Script> script = std::make_shared<FakeTester::Script>();

    // harness owns the root widget, and through Qt's parent chain the view and the model. The two
    // raw pointers are therefore good for as long as harness lives, and the tests do not delete
    // them.
    struct Screen {
        std::unique_ptr<test::UiHarness> harness;
        DiskSpeedModel* model = nullptr;
        DiskSpeedView* view = nullptr;
    };

    Screen make(const ThemeColors& colors, QSize size = {560, 900})
    {
        Screen s;
        s.harness = std::make_unique<test::UiHarness>(colors, size);
        DiskSpeedModel::Dependencies deps;
        deps.startupDirectory = [] { return std::filesystem::path("/home/me/.cache"); };
        deps.volumes = std::shared_ptr<DiskVolumeProviding>(std::shared_ptr<void>(), &volumes);
        deps.defaults = defaults;
        deps.journal = journal;
        // Wipes the script in place when a tester is wanted, so runs and cancels speak of the
        // current run and the test's pointer stays good.
        deps.makeTester = [this] {
            *script = FakeTester::Script{};
            return std::make_unique<FakeTester>(script);
        };
        // A fixed description of the startup disk keeps the pictures and texts from depending on
        // the machine: an internal disk of 512 GB with 120 GB free.
        deps.describe = [](const std::filesystem::path&) {
            auto v = test::volume("root", "System", 120'000'000'000);
            v.connection = DiskConnectionKind::internalFixed;
            v.capacityBytes = 512'000'000'000;
            return std::optional(v);
        };
        s.model = new DiskSpeedModel(deps);
        s.view = new DiskSpeedView(s.model, s.harness->root.get());
        // The view needs the model in its constructor, so the model comes first and is handed over
        // to the view afterwards, to be deleted with it.
        s.model->setParent(s.view);
        auto* layout = new QVBoxLayout(s.harness->root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(s.view);
        s.harness->root->show();
        return s;
    }

    // Valid from the moment run has been called; before that the stored callback is empty and
    // calling it throws.
    void send(const DiskSpeedEvent& e)
    {
        script->events(e);
        QCoreApplication::processEvents();
    }
    // Under the sanitizers one pass of the loop can outlast a timed spin: run several passes so
    // queued model changes, the rebuild they schedule and the layout requests all land.
    static void settle()
    {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

// Gives the first descendant of type T with that object name, or null if there is none. Tests use
// the null to show that a part of the screen is absent.
template <typename T> T* find(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Every state of the screen, in both palettes, for people to look at.
TEST_F(ScreenFixture, shotsOfEveryState)
{
    for (auto [paletteName, colors] :
         {std::pair{"dark", &ThemeColors::dark()}, std::pair{"light", &ThemeColors::light()}}) {
        const QString palette = QString::fromLatin1(paletteName);
        // A new store for each palette, so the second round starts without the history and
        // settings of the first.
        defaults = UserDefaults::inMemory();
        auto s = make(*colors);
        auto& m = *s.model;
        const QColor bg = colors->bg;
        // Settles before rendering, so the picture shows the state just set. The name joins state
        // and palette, as in diskspeed-idle-dark.png.
        auto shot = [&](const char* state) {
            settle();
            saveFeatureShot(s.harness->render(bg),
                            QStringLiteral("diskspeed-%1-%2.png").arg(state, palette));
        };
        m.appear();
        ASSERT_TRUE(test::spinUntil([&] { return m.startupInfo().has_value(); }));
        shot("idle");

        m.start();
        send(test::completed(1, 1.82e9, 2.41e9));
        // With one pass complete, new writing progress belongs to the second: 0.45 reads as 45% of
        // pass 2 of 3.
        send(test::writing(0.45));
        shot("running");
        EXPECT_EQ(find<ThemedText>(s.view, "diskspeed.progress.pass")->text(),
                  "Writing pass 2 of 3");
        EXPECT_EQ(find<ThemedText>(s.view, "diskspeed.progress.percent")->text(), "45%");
        EXPECT_FALSE(find<QAbstractButton>(s.view, "diskspeed.choose")->isEnabled());

        // The fake does not end on a cancel, so the screen stays in its stopping state until
        // finished is called below.
        m.requestStop();
        shot("stopping");
        EXPECT_FALSE(find<QAbstractButton>(s.view, "diskspeed.stop")->isEnabled());
        script->finished();
        settle();

        m.start();
        send(test::completed(1, 1.82e9, 2.41e9));
        send(test::completed(2, 1.91e9, 2.38e9));
        send(test::reading(1.0));
        send(test::completed(3, 812.4e6, 2.44e9));
        // The last pass is done while the run removes its temporary file: it stays the last.
        settle();
        EXPECT_EQ(find<ThemedText>(s.view, "diskspeed.progress.pass")->text(),
                  "Reading pass 3 of 3");
        script->finished();
        settle();
        ASSERT_FALSE(m.isRunning()) << "runs " << script->runs;
        shot("done");
        // The readout shows the best pass, not the last: of 1.82e9, 1.91e9 and 812.4e6 the second
        // wins.
        EXPECT_EQ(find<ThemedText>(s.view, "diskspeed.readout.write")->text(), "1.91\u00A0GB/s");
        EXPECT_EQ(find<QAbstractButton>(s.view, "diskspeed.start")->text(), "Run again");

        m.start();
        send(test::completed(1, 1.7e9, 2.2e9));
        send(test::failed("We couldn't finish the speed test because the disk is full. Free "
                          "some space on your Mac and try again."));
        script->finished();
        shot("failed");
        EXPECT_NE(find<QWidget>(s.view, "diskspeed.error"), nullptr);

        m.start();
        // Refused before a pass completed, so no passes are listed. The failed run above had one,
        // which shows that a new start drops the old samples.
        send(test::failed(DiskSpeedTester::cacheBypassMessage));
        script->finished();
        shot("refused");
        EXPECT_EQ(find<QWidget>(s.view, "diskspeed.passes"), nullptr);
    }
}

// The readouts shrink their figure, down to 0.6 of its size, before it is cut: what is drawn,
// measured in the font it is drawn in, fits the readout, and in the sheet's own width the
// figure is whole.
TEST_F(ScreenFixture, theReadoutsShrinkTheirFigureBeforeCuttingIt)
{
    // whole tells that the figure must be drawn uncut. At 330 pixels wide it is false, which
    // allows a cut but does not demand one.
    struct Case {
        int width;
        double write;
        double read;
        bool whole;
    };
    for (const Case& c : {Case{560, 744e6, 1.02e9, true}, Case{560, 2.44e9, 812.4e6, true},
                          Case{330, 12.34e9, 744e6, false}}) {
        SCOPED_TRACE(c.width);
        auto s = make(ThemeColors::dark(), {c.width, 900});
        auto& m = *s.model;
        m.appear();
        ASSERT_TRUE(test::spinUntil([&] { return m.startupInfo().has_value(); }));
        m.start();
        send(test::completed(1, c.write, c.read));
        script->finished();
        // The readouts may be rebuilt after the run ends, so the widget is found anew on each try
        // and its text compared with the expected speed before measuring.
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            const auto* w = find<ThemedText>(s.view, "diskspeed.readout.write");
            return !m.isRunning() && w &&
                   w->text() == QString::fromStdString(formattedSpeed(c.write));
        }));
        for (const char* name : {"diskspeed.readout.write", "diskspeed.readout.read"}) {
            SCOPED_TRACE(name);
            auto* readout = find<FittedLine>(s.view, name);
            ASSERT_NE(readout, nullptr);
            const QFont base = readout->font();
            // The text and font really used for drawing, which can differ from the widget's own
            // text and font once the figure has been shrunk.
            const auto drawn = readout->fitted();
            const int basePx = QFontInfo(base).pixelSize();
            // Rounded up so that the size never falls below 0.6 of the base: a base of 31 pixels
            // gives 18.6, so 19 is the least allowed.
            const int smallestPx = static_cast<int>(std::ceil(0.6 * basePx));
            const double room = readout->width();
            // Only a figure too wide for its readout at full size says anything here.
            ASSERT_GT(QFontMetricsF(base).horizontalAdvance(readout->text()), room);
            EXPECT_LE(QFontMetricsF(drawn.font).horizontalAdvance(drawn.text), room);
            EXPECT_LT(QFontInfo(drawn.font).pixelSize(), basePx);
            EXPECT_GE(QFontInfo(drawn.font).pixelSize(), smallestPx);
            if (c.whole || drawn.text == readout->text()) {
                EXPECT_EQ(drawn.text, readout->text());
            } else {
                // Cut only at the smallest size.
                EXPECT_TRUE(drawn.text.endsWith(QChar(0x2026))) << drawn.text.toStdString();
                EXPECT_EQ(QFontInfo(drawn.font).pixelSize(), smallestPx);
            }
        }
    }
}

TEST_F(ScreenFixture, pickerShotsAndRoomRule)
{
    auto roomy = test::volume("uuid-1", "Backup Drive", 300'000'000'000);
    auto tight = test::volume("uuid-2", "Camera Card", 2'000'000'000);
    volumes.list = {roomy, tight};
    for (auto [palette, colors] :
         {std::pair{"dark", &ThemeColors::dark()}, std::pair{"light", &ThemeColors::light()}}) {
        for (auto size : kDiskSpeedTestSizes) {
            test::UiHarness harness(*colors, {480, 440});
            DiskVolumePickerView::Setup setup;
            // Marks uuid-1 as the chosen disk, so its row is the current one and the startup row
            // is not.
            setup.current = "uuid-1";
            setup.testSize = size;
            setup.startupDetail =
                "Internal \u00b7 Writable \u00b7 EXT4 \u00b7 512 GB \u00b7 120 GB free";
            // A bare VolumeChangeSource that nobody fires is enough here: the rows come from the
            // listing the picker starts by itself.
            auto* picker = new DiskVolumePickerView(
                setup,
                new DiskVolumeListModel(
                    std::shared_ptr<DiskVolumeProviding>(std::shared_ptr<void>(), &volumes),
                    [] { return std::make_unique<VolumeChangeSource>(); }),
                harness.root.get());
            auto* layout = new QVBoxLayout(harness.root.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(picker);
            harness.root->show();
            ASSERT_TRUE(test::spinUntil([&] { return picker->list().hasLoaded(); }));
            settle();
            auto* tightRow = find<DiskVolumeRow>(picker, "diskspeed.picker.uuid-2");
            ASSERT_NE(tightRow, nullptr);
            // Exactly twice the small size is room enough; the large size is not.
            EXPECT_EQ(tightRow->isEnabled(), size == DiskSpeedTestSize::oneGigabyte);
            EXPECT_TRUE(find<DiskVolumeRow>(picker, "diskspeed.picker.uuid-1")->isCurrent());
            EXPECT_FALSE(find<DiskVolumeRow>(picker, "diskspeed.picker.startup")->isCurrent());
            saveFeatureShot(harness.render(colors->bg),
                            QStringLiteral("diskspeed-picker-%1-%2.png")
                                .arg(QString::fromStdString(testSizeRawValue(size)), palette));
        }
    }
    // No other disk: the empty-state text.
    volumes.list.clear();
    test::UiHarness harness(ThemeColors::dark(), {480, 440});
    auto* picker = new DiskVolumePickerView(
        {},
        new DiskVolumeListModel(
            std::shared_ptr<DiskVolumeProviding>(std::shared_ptr<void>(), &volumes),
            [] { return std::make_unique<VolumeChangeSource>(); }),
        harness.root.get());
    harness.root->show();
    ASSERT_TRUE(test::spinUntil([&] { return picker->list().hasLoaded(); }));
    // The row left is the startup disk's, which does not come from the provider's list.
    EXPECT_EQ(picker->rows().size(), 1);
}

TEST_F(ScreenFixture, theStartupDisksOwnVolumeIsOfferedOnceAsTheStartupDisk)
{
    const auto root = test::volume("uuid-0", "vda", 500'000'000'000);
    const auto other = test::volume("uuid-1", "Backup Drive", 300'000'000'000);
    for (const bool withOther : {true, false}) {
        SCOPED_TRACE(withOther ? "another disk too" : "only the startup disk");
        volumes.list = withOther ? std::vector{root, other} : std::vector{root};
        test::UiHarness harness(ThemeColors::dark(), {480, 440});
        DiskVolumePickerView::Setup setup;
        setup.current = "uuid-0";
        // Tells the picker which listed volume is the startup disk. uuid-0 is then dropped from
        // the provider's rows and, being current, marks the startup row instead: two rows with the
        // other disk, one without.
        setup.startupVolumeID = "uuid-0";
        auto* picker = new DiskVolumePickerView(
            setup,
            new DiskVolumeListModel(
                std::shared_ptr<DiskVolumeProviding>(std::shared_ptr<void>(), &volumes),
                [] { return std::make_unique<VolumeChangeSource>(); }),
            harness.root.get());
        harness.root->show();
        ASSERT_TRUE(test::spinUntil([&] { return picker->list().hasLoaded(); }));
        settle();
        EXPECT_EQ(find<DiskVolumeRow>(picker, "diskspeed.picker.uuid-0"), nullptr);
        EXPECT_TRUE(find<DiskVolumeRow>(picker, "diskspeed.picker.startup")->isCurrent());
        EXPECT_EQ(picker->rows().size(), withOther ? 2 : 1);
    }
}

TEST_F(ScreenFixture, escapeDuringARunAsksAndStopAndCloseDismissesAfterTheEnd)
{
    auto s = make(ThemeColors::dark());
    int dismissed = 0;
    QObject::connect(s.model, &DiskSpeedModel::dismissRequested, [&] { ++dismissed; });
    find<QAbstractButton>(s.view, "diskspeed.start")->click();
    ASSERT_EQ(script->runs, 1);
    send(test::writing(0.1));
    settle();

    // sendEvent delivers at once and takes no ownership, so the key event can live on the stack.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(s.view->window(), &escape);
    settle();
    ASSERT_NE(s.view->closeQuestion(), nullptr);
    EXPECT_EQ(dismissed, 0);

    // Goes straight to the model, as the question's stop-and-close answer would. It cancels the
    // tester and removes the question, but the dismissal waits for the end of the run.
    s.model->performClose(true);
    settle();
    EXPECT_EQ(s.view->closeQuestion(), nullptr);
    EXPECT_EQ(script->cancels, 1);
    EXPECT_EQ(dismissed, 0);
    script->finished();
    settle();
    EXPECT_EQ(dismissed, 1);
}

// The keyboard through a run: Space on the start lands on the Stop, which stays the same Tab
// stop while the passes move on, is reached by Tab like every other control of the sheet, and
// stops the run from Return; once the run has ended the keyboard is on "Run again". A question
// about closing asked during the run goes once the run ends by itself.
TEST_F(ScreenFixture, theKeyboardWalksARunningTestAndReachesItsStop)
{
    auto s = make(ThemeColors::dark());
    s.harness->root->activateWindow();
    // QApplication::focusWidget reports a widget of the active window, so the harness window is
    // made active before focus is followed.
    QApplication::setActiveWindow(s.harness->root.get());
    settle();
    auto* start = find<QAbstractButton>(s.view, "diskspeed.start");
    start->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start, Qt::Key_Space);
    ASSERT_EQ(script->runs, 1);
    settle();
    auto* stop = find<QAbstractButton>(s.view, "diskspeed.stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), stop) << "the keyboard follows the start to its Stop";

    // Becomes null if the button is deleted, so it reveals a rebuild that a new lookup by name
    // would hide.
    const QPointer<QAbstractButton> shown(stop);
    for (double p : {0.1, 0.4, 0.8}) {
        send(test::writing(p));
        settle();
    }
    send(test::reading(0.5));
    settle();
    EXPECT_TRUE(shown) << "the progress moves without rebuilding the Stop";
    EXPECT_EQ(QApplication::focusWidget(), stop);
    EXPECT_EQ(find<ThemedText>(s.view, "diskspeed.progress.percent")->text(), "50%");
    EXPECT_EQ(find<ThemedText>(s.view, "diskspeed.progress.pass")->text(), "Reading pass 1 of 3");

    // A pass that completes redraws the readouts; the keyboard stays on the Stop.
    send(test::completed(1, 2e9, 3e9));
    settle();
    // Looked up again, because the completed pass may have replaced the button; what counts is
    // that the one now shown has the focus.
    stop = find<QAbstractButton>(s.view, "diskspeed.stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), stop);

    // Tab goes round the sheet's visible controls and comes back to the Stop.
    std::vector<QWidget*> stops;
    // The limit of 20 steps ends the walk if the Tab chain does not return to the Stop; the check
    // after the loop then fails.
    for (int step = 0; step < 20; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr) << "step " << step;
        EXPECT_TRUE(now->isVisible()) << now->objectName().toStdString();
        if (now == stop)
            break;
        stops.push_back(now);
    }
    EXPECT_EQ(QApplication::focusWidget(), stop) << "Tab comes back to the Stop";

    // Escape asks; the run ending by itself answers the question.
    QTest::keyClick(stop, Qt::Key_Escape);
    settle();
    ASSERT_TRUE(test::spinUntil([&] { return s.view->closeQuestion() != nullptr; }));
    // Guarded, since the sheet may be deleted when it closes: both a null pointer and a hidden
    // sheet count as gone.
    const QPointer<ConfirmationSheet> question = s.view->closeQuestion();
    script->finished();
    EXPECT_TRUE(test::spinUntil([&] { return !question || !question->isVisible(); }));
    EXPECT_EQ(s.view->closeQuestion(), nullptr);
    EXPECT_FALSE(s.model->isRunning());
    EXPECT_NE(find<QWidget>(s.view, "diskspeed.passes"), nullptr) << "the result shows";
    // The move of the focus may take further turns of the loop, and the start button beside the
    // results may be a new widget, so each try looks it up again.
    EXPECT_TRUE(test::spinUntil([&] {
        auto* again = find<QAbstractButton>(s.view, "diskspeed.start");
        return again && QApplication::focusWidget() == again;
    })) << "the keyboard goes on to the start beside the results";

    // A second run, stopped with Return: the keyboard waits out "Stopping…" and lands on the
    // start again.
    s.harness->root->activateWindow();
    QApplication::setActiveWindow(s.harness->root.get());
    start = find<QAbstractButton>(s.view, "diskspeed.start");
    ASSERT_TRUE(test::spinUntil([&] {
        start = find<QAbstractButton>(s.view, "diskspeed.start");
        return start && start->isVisible();
    }));
    start->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start, Qt::Key_Return);
    settle();
    send(test::writing(0.2));
    settle();
    stop = find<QAbstractButton>(s.view, "diskspeed.stop");
    ASSERT_EQ(QApplication::focusWidget(), stop);
    QTest::keyClick(stop, Qt::Key_Return);
    settle();
    // Return both started this run and stopped it. One cancel shows that the press reached Stop
    // once; the disabled Stop then waits for finished.
    EXPECT_EQ(script->cancels, 1);
    EXPECT_FALSE(find<QAbstractButton>(s.view, "diskspeed.stop")->isEnabled());
    EXPECT_EQ(find<QAbstractButton>(s.view, "diskspeed.close")->hasFocus(), false)
        << "a second press while stopping must not close the sheet";
    script->finished();
    settle();
    ASSERT_TRUE(test::spinUntil([&] {
        auto* again = find<QAbstractButton>(s.view, "diskspeed.start");
        return again && QApplication::focusWidget() == again;
    }));
    // Stopped before a pass completed, the run measured nothing: the start offers a first run.
    EXPECT_EQ(find<QAbstractButton>(s.view, "diskspeed.start")->text(), "Start speed test");
}

// A disk that needs the person's permission asks for it with a chooser that belongs to this
// page, so the chooser closes if the page goes while it waits.
TEST_F(ScreenFixture, choosingADiskOpensThePickerAndAChoiceClosesIt)
{
    volumes.list = {test::volume("uuid-1", "Backup Drive", 300'000'000'000)};
    // Makes the pick go through requestAccess. grants keeps its default of true, so the fake
    // agrees at once and the choice is made.
    volumes.needsGrant = true;
    auto s = make(ThemeColors::dark());
    find<QAbstractButton>(s.view, "diskspeed.choose")->click();
    settle();
    ASSERT_NE(s.view->pickerSheet(), nullptr);
    auto* picker = s.view->pickerSheet()->findChild<DiskVolumePickerView*>();
    ASSERT_TRUE(test::spinUntil([&] { return picker->list().hasLoaded(); }));
    settle();
    find<QAbstractButton>(s.view->pickerSheet(), "diskspeed.picker.uuid-1")->click();
    settle();
    EXPECT_EQ(s.view->pickerSheet(), nullptr);
    EXPECT_EQ(s.model->targetDisplayName(), "Backup Drive");
    EXPECT_EQ(volumes.accessRequests, 1);
    EXPECT_EQ(volumes.askedBy, s.view);
}

} // namespace
} // namespace varnelle
