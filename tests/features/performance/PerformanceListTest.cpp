#include "features/performance/PerformanceListModel.h"
#include "features/performance/PerformanceListView.h"
#include "ui/accessibility/AccessibleElement.h"

#include "PerformanceFakes.h"
#include "common/TestChild.h"
#include "core/process/ProcessPriority.h"
#include "core/process/QuitWording.h"
#include "features/performance/PerformanceModel.h"
#include "features/performance/PerformanceRowDelegate.h"
#include "features/performance/PerformanceText.h"
#include "monitor/FakeTimers.h"
#include "monitor/LinuxProcessController.h"
#include "monitor/LinuxProcessSampler.h"
#include "monitor/RunTask.h"
#include "platform/PidFd.h"
#include "shell/ShellTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/accessibility/ReaderAnnouncement.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>

using namespace varnelle;
using namespace varnelle::test;
using Row = PerformanceListModel::Row;

namespace {

// A page model on a scripted engine, sampled only when the test says.
struct Listing {
    Listing()
    {
        timers.setAuto(true);
        engine.setVitals(reading());
        PerformanceSources sources;
        sources.provider = &engine;
        sources.grouping = &engine;
        sources.processManager = &engine;
        sources.priorityManager = &engine;
        sources.owner = shared;
        model = std::make_unique<PerformanceModel>(sources, timers);
    }
    void listed(std::vector<AppProcessGroup> groups)
    {
        for (const auto& g : groups)
            for (const auto& p : g.processes)
                engine.setAlive(p.pid, p.startedAt);
        engine.setGroups(std::move(groups));
        runToEnd(model->tick());
    }
    std::vector<std::string> keys(const std::vector<Row>& rows) const
    {
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(row.key);
        return out;
    }

    std::shared_ptr<FakeEngine> shared = std::make_shared<FakeEngine>();
    FakeEngine& engine = *shared;
    FakeTimers timers;
    std::unique_ptr<PerformanceModel> model;
};

std::string key(const RunningProcess& p)
{
    return PerformanceListModel::processKey(p);
}

} // namespace

// The rows the list shows, from the page model alone (no widgets): an open app brings its note
// and its processes, only rows that can be ended can be picked, and nothing grouped lists the
// processes themselves.
TEST(PerformanceListModel, RowsFollowTheModelsGroupsExpansionAndPickability)
{
    Listing l;
    auto editor = group("ed", "Editor", {process(10, "editor"), process(11, "helper")});
    editor.note = "Some of its processes belong to the system.";
    const auto fixed = group("fixed", "Fixed", {process(12, "fixed", false)}, false);
    l.listed({editor, fixed});
    auto rows = PerformanceListModel::rowsOf(*l.model);
    EXPECT_EQ(l.keys(rows), (std::vector<std::string>{"app:ed", "app:fixed"}));
    EXPECT_EQ(rows[0].selectionID, "app:ed");
    EXPECT_FALSE(rows[1].selectionID) << "an app that cannot be ended is never picked";

    l.model->toggleExpanded(l.model->groups()[0]);
    l.model->toggleExpanded(l.model->groups()[1]);
    rows = PerformanceListModel::rowsOf(*l.model);
    EXPECT_EQ(l.keys(rows), (std::vector<std::string>{"app:ed", "note:ed", key(editor.processes[0]),
                                                      key(editor.processes[1]), "app:fixed",
                                                      key(fixed.processes[0])}));
    EXPECT_FALSE(rows[1].selectionID) << "a note is never picked";
    EXPECT_TRUE(rows[2].indented);
    EXPECT_EQ(rows[2].selectionID, "pid:10");
    EXPECT_FALSE(rows[5].selectionID);

    // Nothing grouped: the processes, unindented.
    l.engine.setGroups({});
    l.engine.setProcesses({process(20, "one"), process(21, "two")});
    runToEnd(l.model->tick());
    rows = PerformanceListModel::rowsOf(*l.model);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, Row::Kind::process);
    EXPECT_FALSE(rows[0].indented);
}

// Rows are keyed by what they show: moved rows keep their index (and with it the view's
// selection and current row), and a later process that reuses a pid is another row.
TEST(PerformanceListModel, RowsKeepTheirIdentityAcrossSamplesAndPidReuse)
{
    Listing l;
    PerformanceListModel rows;
    const auto first = process(10, "first");
    l.listed(
        {group("a", "Alpha", {first}, true, 50), group("b", "Beta", {process(11, "b")}, true, 20)});
    l.model->toggleExpanded(l.model->groups()[0]);
    rows.refresh(*l.model);
    const QPersistentModelIndex beta = rows.index(*rows.rowOfKey("app:b"));
    const QPersistentModelIndex child = rows.index(*rows.rowOfKey(key(first)));
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);

    // Beta overtakes Alpha (the list is not held: nothing picked, pointer away).
    l.model->toggleExpanded(l.model->groups()[0]);
    l.listed(
        {group("b", "Beta", {process(11, "b")}, true, 90), group("a", "Alpha", {first}, true, 5)});
    rows.refresh(*l.model);
    EXPECT_EQ(beta.row(), 0);
    EXPECT_FALSE(child.isValid()) << "a closed app's processes leave the list";

    // The pid comes back as another process: a new row, not the old one.
    l.model->toggleExpanded(l.model->groups()[1]);
    auto reused = process(10, "first", true, false, Date{} + std::chrono::seconds(99'999));
    l.listed(
        {group("b", "Beta", {process(11, "b")}, true, 90), group("a", "Alpha", {reused}, true, 5)});
    rows.refresh(*l.model);
    EXPECT_NE(key(reused), key(first));
    EXPECT_TRUE(rows.rowOfKey(key(reused)));
    EXPECT_FALSE(rows.rowOfKey(key(first)));
    EXPECT_EQ(reset.size(), 0);
}

TEST(PerformanceListModel, HeightHiddenPicksAndScreenReaderSemantics)
{
    // Every row shows, however many: the page scrolls, the list never does.
    struct Case {
        std::size_t rows;
        int height;
    };
    for (const auto& c :
         {Case{0, 120}, Case{1, 120}, Case{2, 120}, Case{5, 210}, Case{10, 420}, Case{30, 1260}})
        EXPECT_EQ(PerformanceListModel::listHeight(c.rows), c.height) << c.rows << " rows";

    Listing l;
    l.listed({group("ed", "Editor", {process(10, "editor")}),
              group("fixed", "Fixed", {process(11, "fixed", false)}, false)});
    PerformanceListModel rows;
    l.model->setSelection({"app:ed"});
    rows.refresh(*l.model);
    EXPECT_EQ(PerformanceListModel::hiddenPicks(rows.rows(), {"app:ed", "app:gone", "pid:99"}), 2u);
    EXPECT_EQ(PerformanceListModel::hiddenPicks(rows.rows(), {"app:ed"}), 0u);

    // Each row is named with its app; a pick is its checked state; only picks are checkable.
    const auto editor = rows.index(0);
    EXPECT_TRUE(
        rows.data(editor, Qt::AccessibleTextRole).toString().startsWith("Editor, 1 process"));
    EXPECT_EQ(rows.data(editor, Qt::CheckStateRole), Qt::Checked);
    EXPECT_TRUE(rows.flags(editor).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(rows.flags(rows.index(1)).testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(rows.data(rows.index(1), Qt::CheckStateRole).isValid());
    // A screen reader's toggle asks for the pick to change.
    QSignalSpy toggled(&rows, &PerformanceListModel::pickToggleRequested);
    rows.setData(editor, Qt::Unchecked, Qt::CheckStateRole);
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0][0].toString(), QStringLiteral("app:ed"));
}

// An app's and a process's CPU are on the computer's own scale: a share of all its cores, the
// figure the vitals' CPU reads, never above 100%.
TEST(PerformanceListModel, CpuFiguresAreSharesOfTheWholeComputer)
{
    Listing l; // its vitals count 4 cores
    auto busy = process(10, "encoder");
    busy.cpuPercent = 200; // two cores' worth
    l.listed({group("en", "Encoder", {busy, process(11, "helper")}, true, 409)});
    l.model->toggleExpanded(l.model->groups().front());
    PerformanceListModel rows;
    rows.refresh(*l.model);
    ASSERT_GE(rows.rowCount(), 2);
    EXPECT_TRUE(rows.data(rows.index(0), Qt::AccessibleTextRole)
                    .toString()
                    .contains(QStringLiteral(", 100% CPU, ")));
    bool found = false;
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.row(i)->kind == Row::Kind::process && rows.row(i)->process.pid == 10) {
            found = true;
            EXPECT_TRUE(rows.data(rows.index(i), Qt::AccessibleTextRole)
                            .toString()
                            .contains(QStringLiteral(", 50% CPU, ")));
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(PerformanceText::cpuText(409, 8), QStringLiteral("51%"));
    EXPECT_EQ(PerformanceText::cpuScaleSentence(8),
              QStringLiteral("Every CPU figure is a share of your whole computer: 100% means all "
                             "8 processor cores are busy."));
}

// What an action on a row came to shows on that row: a failed restore of a throttled process
// sits under the process, not at the foot of the page; a later process at the same pid does
// not inherit it.
TEST(PerformanceListModel, AnActionsResultShowsOnTheRowItConcerns)
{
    Listing l;
    auto slow = process(10, "renderer");
    slow.priority = ProcessPriority::low;
    l.listed({group("ed", "Editor", {slow, process(11, "other")})});
    l.model->toggleExpanded(l.model->groups()[0]);
    l.engine.setFailure("Permission denied.");
    runToEnd(l.model->setPriority(ProcessPriority::normal, slow));
    std::vector<std::pair<std::string, std::string>> withResult;
    for (const auto& row : PerformanceListModel::rowsOf(*l.model))
        if (row.result)
            withResult.emplace_back(row.key, *row.result);
    ASSERT_EQ(withResult.size(), 1u);
    EXPECT_EQ(withResult[0].first, key(slow));
    EXPECT_EQ(withResult[0].second, "Couldn't change renderer's priority: Permission denied.");

    auto again = process(10, "renderer", true, false, Date{} + std::chrono::seconds(77'777));
    l.listed({group("ed", "Editor", {again, process(11, "other")})});
    for (const auto& row : PerformanceListModel::rowsOf(*l.model))
        EXPECT_FALSE(row.result) << row.key;
}

// --- The item view ------------------------------------------------------------------------

namespace {

struct ListView {
    ListView() : ui(ThemeColors::light(), {900, 600})
    {
        view = new PerformanceListView(l.model.get(), ui.root.get());
        view->setGeometry(0, 0, 900, 420);
        // The pointer rests on no window, whatever an earlier test left it over: a window shown
        // under it would take an enter, and the list would hold still as for a resting pointer.
        QCursor::setPos(QPoint(-10000, -10000));
        QCoreApplication::processEvents();
        ui.root->show();
        QApplication::setActiveWindow(ui.root.get());
    }
    void listed(std::vector<AppProcessGroup> groups)
    {
        l.listed(std::move(groups));
        view->refresh();
    }
    void click(const std::string& rowKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               std::optional<QPoint> at = std::nullopt)
    {
        const QRect rect = view->rectOfKey(rowKey);
        ASSERT_TRUE(rect.isValid()) << rowKey;
        // The name's middle by default: a row's body, not one of its controls.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          at.value_or(QPoint(rect.left() + 200, rect.center().y())));
        view->refresh();
    }
    QPoint control(const std::string& rowKey, PerformanceRowLayout::Control which)
    {
        const QRect rect = view->rectOfKey(rowKey);
        const auto& row =
            view->rows()->rows()[static_cast<std::size_t>(*view->rows()->rowOfKey(rowKey))];
        const auto layout = PerformanceRowLayout::of(rect, row);
        using C = PerformanceRowLayout::Control;
        switch (which) {
        case C::pick:
            return layout.pick.center().toPoint();
        case C::expander:
            return layout.expander.center().toPoint();
        case C::quit:
            return layout.quit.center().toPoint();
        case C::throttle:
            return layout.throttle.center().toPoint();
        case C::stop:
            return layout.stop.center().toPoint();
        case C::none:
            break;
        }
        return {};
    }
    std::set<std::string> viewPicks() const
    {
        std::set<std::string> ids;
        for (const auto& index : view->selectionModel()->selectedIndexes())
            ids.insert(index.data(PerformanceListModel::SelectionIdRole).toString().toStdString());
        return ids;
    }

    Listing l;
    UiHarness ui;
    PerformanceListView* view;
};

std::vector<AppProcessGroup> five()
{
    std::vector<AppProcessGroup> groups;
    for (int i = 0; i < 5; ++i)
        groups.push_back(group("g" + std::to_string(i), "App " + std::to_string(i),
                               {process(100 + i, "p" + std::to_string(i))}, true, 50 - i));
    return groups;
}

} // namespace

// Click picks one row alone, Ctrl-click adds or removes one, Shift-click picks the range from
// the anchor; rows that cannot be ended stay out of every range.
TEST(PerformanceListView, ClickCtrlClickAndShiftClickPickAsTheHelpLineSays)
{
    ListView v;
    auto groups = five();
    groups[2].isTerminable = false; // inside the range, never picked
    v.listed(groups);

    v.click("app:g1");
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:g1"}));
    v.click("app:g4", Qt::ShiftModifier);
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:g1", "app:g3", "app:g4"}));
    v.click("app:g3", Qt::ControlModifier);
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:g1", "app:g4"}));
    v.click("app:g0", Qt::ControlModifier);
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:g0", "app:g1", "app:g4"}));
    EXPECT_EQ(v.viewPicks(), v.l.model->selection()) << "the view shows the model's picks";
    v.click("app:g2");
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:g0", "app:g1", "app:g4"}))
        << "a row that cannot be picked leaves the picks alone";
    v.click("app:g3");
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:g3"})) << "a click picks one";

    // The pick box toggles its row alone.
    v.click("app:g0", Qt::NoModifier, v.control("app:g0", PerformanceRowLayout::Control::pick));
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:g0", "app:g3"}));
}

// The anchor and the picks follow the rows, not their places: after the rows change places a
// Shift-click ranges from where the anchor's row is now.
TEST(PerformanceListView, PicksAndTheAnchorFollowTheirRowsWhenTheListChurns)
{
    ListView v;
    v.listed(five());
    v.click("app:g3");
    ASSERT_EQ(v.view->currentIndex().data(PerformanceListModel::KeyRole).toString(), "app:g3");
    // The model lets go of the held order when nothing is picked and the pointer has left the
    // list: the list is told so once the window has handled all it had queued, so no enter
    // still on its way takes the pointer back onto the list.
    v.l.model->clearSelection();
    QCoreApplication::processEvents();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(v.view, &leave);
    ASSERT_FALSE(v.l.model->holdsListOrder()) << "under the pointer: " << v.view->underMouse();
    auto reordered = five();
    std::reverse(reordered.begin(), reordered.end());
    // Each app clearly passes the next: near-equal figures would keep their places.
    for (int i = 0; i < 5; ++i)
        reordered[static_cast<std::size_t>(i)].cpuPercent = 90 - 10 * i;
    reordered.push_back(group("new", "Newcomer", {process(200, "n")}, true, 1));
    v.listed(reordered);
    ASSERT_EQ(v.view->rows()->rows()[0].key, "app:g4") << "the list sorted again";
    EXPECT_EQ(v.view->currentIndex().data(PerformanceListModel::KeyRole).toString(), "app:g3")
        << "the current row is the same app";

    v.click("app:g1", Qt::ControlModifier);
    v.l.model->setSelection({"app:g1"});
    // Rows come and go above the pick while it is held.
    auto churn = reordered;
    churn.erase(churn.begin()); // g4 closes
    churn.push_back(group("late", "Late", {process(201, "l")}, true, 99));
    v.listed(churn);
    EXPECT_EQ(v.viewPicks(), (std::set<std::string>{"app:g1"}));
    EXPECT_EQ(v.l.model->pickedNames(), std::vector<std::string>{"App 1"});
    v.click("app:g3", Qt::ShiftModifier);
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:g1", "app:g2", "app:g3"}))
        << "from App 1, where it is now, to App 3";
}

// An app's icon is read, off the interface thread, when its rows arrive, never while painting: a desktop entry removed
// since the last refresh changes nothing a repaint draws (a paint never looks at the file
// system), and the next refresh draws the app's symbol in its place.
TEST(PerformanceListView, AppIconsAreReadWhenTheRowsArriveNotWhenPainting)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("editor.png"));
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(png));
    const QString entry = dir.filePath(QStringLiteral("editor.desktop"));
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Editor\nIcon=" + png.toUtf8() + "\n");
    }
    ListView v;
    auto editor = group("ed", "Editor", {process(10, "editor")});
    editor.appBundlePath = entry.toStdString();
    v.listed({editor});
    // Whether the icon's place in the painted row is mostly the icon's red.
    const auto drawsTheIcon = [&] {
        const auto& row =
            v.view->rows()->rows()[static_cast<std::size_t>(*v.view->rows()->rowOfKey("app:ed"))];
        const QRect place =
            PerformanceRowLayout::of(v.view->rectOfKey("app:ed"), row).icon.toRect();
        const QImage shot = v.view->viewport()->grab().toImage();
        int red = 0;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
            }
        return red * 2 > place.width() * place.height();
    };
    // The picture is read on a worker and arrives in its row.
    ASSERT_TRUE(QTest::qWaitFor(drawsTheIcon, 30'000));
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_TRUE(drawsTheIcon()) << "a repaint draws what the last refresh read";
    v.view->refresh();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !drawsTheIcon(); }, 30'000))
        << "the refresh after the entry went draws the symbol";
}

// The row's controls by mouse and by keyboard: the chevron and Right/Left open and close an
// app, Quit and Return ask for the confirmation of the right app, Stop and Delete of the right
// process, Throttle acts at once, Space picks, Ctrl+A and Escape pick all and clear.
TEST(PerformanceListView, RowControlsWorkByMouseAndByKeyboard)
{
    ListView v;
    v.listed({group("ed", "Editor", {process(10, "editor"), process(11, "helper")}),
              group("vw", "Viewer", {process(12, "viewer")})});
    QSignalSpy quits(v.view, &PerformanceListView::quitRequested);
    QSignalSpy stops(v.view, &PerformanceListView::stopRequested);

    v.click("app:ed", Qt::NoModifier, v.control("app:ed", PerformanceRowLayout::Control::expander));
    ASSERT_TRUE(v.l.model->expandedGroupIDs().contains("ed"));
    EXPECT_TRUE(v.l.model->selection().empty()) << "the chevron opens, it does not pick";
    const auto helper = key(process(11, "helper"));
    v.click(helper, Qt::NoModifier, v.control(helper, PerformanceRowLayout::Control::stop));
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops[0][0].value<RunningProcess>().pid, 11);
    v.click("app:vw", Qt::NoModifier, v.control("app:vw", PerformanceRowLayout::Control::quit));
    ASSERT_EQ(quits.size(), 1);
    EXPECT_EQ(quits[0][0].value<AppProcessGroup>().appName, "Viewer");
    v.click(helper, Qt::NoModifier, v.control(helper, PerformanceRowLayout::Control::throttle));
    ASSERT_TRUE(spinUntil([&] { return !v.l.engine.sent().empty(); }));
    EXPECT_EQ(v.l.engine.sent().back(), (FakeEngine::Sent{"renice", 11}));

    // The keyboard.
    v.view->setFocus();
    ASSERT_TRUE(spinUntil([&] { return v.view->hasFocus(); }));
    v.view->selectionModel()->setCurrentIndex(v.view->rows()->index(0),
                                              QItemSelectionModel::NoUpdate);
    QTest::keyClick(v.view, Qt::Key_Left);
    v.view->refresh();
    EXPECT_FALSE(v.l.model->expandedGroupIDs().contains("ed"));
    QTest::keyClick(v.view, Qt::Key_Right);
    v.view->refresh();
    EXPECT_TRUE(v.l.model->expandedGroupIDs().contains("ed"));
    QTest::keyClick(v.view, Qt::Key_Space);
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:ed"}));
    QTest::keyClick(v.view, Qt::Key_Return);
    ASSERT_EQ(quits.size(), 2);
    EXPECT_EQ(quits[1][0].value<AppProcessGroup>().appName, "Editor");
    v.view->selectionModel()->setCurrentIndex(
        v.view->rows()->index(*v.view->rows()->rowOfKey(helper)), QItemSelectionModel::NoUpdate);
    QTest::keyClick(v.view, Qt::Key_Delete);
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[1][0].value<RunningProcess>().pid, 11);
    QTest::keyClick(v.view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(v.l.model->selection(), (std::set<std::string>{"app:ed", "app:vw"}));
    QTest::keyClick(v.view, Qt::Key_Escape);
    EXPECT_TRUE(v.l.model->selection().empty());
}

// Where only an administrator could raise a priority again, throttling is for good: the row
// asks first rather than throttling at once, says so over its button, and offers no restore
// that would only fail.
TEST(PerformanceListView, AThrottleThatCannotBeUndoneIsAskedFirstAndOffersNoRestore)
{
    ListView v;
    v.l.engine.setCanRestorePriority(false);
    auto slowed = process(13, "encoder");
    slowed.priority = ProcessPriority::low;
    v.listed({group("ed", "Editor", {process(10, "editor"), process(11, "helper")}),
              group("en", "Encoder", {process(12, "mixer"), slowed})});
    QSignalSpy asks(v.view, &PerformanceListView::throttleRequested);
    for (const auto* id : {"app:ed", "app:en"})
        v.click(id, Qt::NoModifier, v.control(id, PerformanceRowLayout::Control::expander));

    const auto helper = key(process(11, "helper"));
    v.click(helper, Qt::NoModifier, v.control(helper, PerformanceRowLayout::Control::throttle));
    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks[0][0].value<RunningProcess>().pid, 11);
    const auto* helperRow = v.view->rows()->row(*v.view->rows()->rowOfKey(helper));
    EXPECT_TRUE(PerformanceRowDelegate::toolTip(*helperRow, PerformanceRowLayout::Control::throttle)
                    .contains(QStringLiteral("Only an administrator can undo it")));

    const auto encoder = key(slowed);
    const auto* encoderRow = v.view->rows()->row(*v.view->rows()->rowOfKey(encoder));
    EXPECT_FALSE(encoderRow->canThrottle());
    EXPECT_TRUE(
        PerformanceRowDelegate::toolTip(*encoderRow, PerformanceRowLayout::Control::throttle)
            .contains(QStringLiteral("Only an administrator can restore encoder")));
    v.click(encoder, Qt::NoModifier, v.control(encoder, PerformanceRowLayout::Control::throttle));
    EXPECT_EQ(asks.size(), 1);

    // Throttling once asked says it lasts.
    runToEnd(v.l.model->setPriority(ProcessPriority::low, process(11, "helper")));
    EXPECT_EQ(v.l.model->actionMessage(),
              "Throttled helper — it keeps running but now yields CPU to everything else. It "
              "stays throttled until it is started again.");
    ASSERT_FALSE(v.l.engine.sent().empty());
    EXPECT_EQ(v.l.engine.sent().back(), (FakeEngine::Sent{"renice", 11}));
}

// However a row's menu closes, the keyboard comes back to the row it was opened on and a reader
// hears that row again, not just "list".
TEST(PerformanceListView, ClosingARowsMenuGivesTheKeyboardBackToItsRow)
{
    ListView v;
    v.listed(five());
    v.view->setFocus();
    ASSERT_TRUE(spinUntil([&] { return v.view->hasFocus(); }));
    const int row = *v.view->rows()->rowOfKey("app:g3");
    v.view->selectionModel()->setCurrentIndex(v.view->rows()->index(row),
                                              QItemSelectionModel::NoUpdate);

    static std::vector<std::pair<QObject*, int>> focusEvents;
    focusEvents.clear();
    const auto previous = setAccessibleEventObserver([](QAccessibleEvent* event) {
        if (event->type() == QAccessible::Focus)
            focusEvents.emplace_back(event->object(), event->child());
    });
    QTest::keyClick(v.view, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QTest::keyClick(menu, Qt::Key_Escape);
    const bool heard = spinUntil([&] { return !focusEvents.empty(); });
    setAccessibleEventObserver(previous);

    ASSERT_TRUE(heard) << "nothing told a reader where the keyboard went";
    EXPECT_EQ(focusEvents.back(), std::make_pair(static_cast<QObject*>(v.view), row));
    EXPECT_EQ(v.view->window()->focusWidget(), v.view);
    EXPECT_EQ(v.view->currentIndex().row(), row);
}

// A quit, stop or throttle that cannot act says why: over the control, to a reader of its row,
// as the last item of the row's menu and, asked by Return, through the window's live region.
// This application's own rows (its process and the application it belongs to) offer no quit,
// stop or throttle at all, whatever the engine says of them.
TEST(PerformanceListView, AControlThatCannotActSaysWhyAndThisApplicationOffersNone)
{
    using C = PerformanceRowLayout::Control;
    const auto self = static_cast<std::int32_t>(QCoreApplication::applicationPid());
    ListView v;
    v.listed(
        {group("fixed", "Fixed", {process(12, "fixed", false), process(13, "fixer", false)}, false),
         group("me", "Varnelle", {process(self, "varnelle"), process(14, "helper")})});
    for (const auto& g : std::vector<AppProcessGroup>(v.l.model->groups()))
        v.l.model->toggleExpanded(g);
    v.view->refresh();
    QSignalSpy quits(v.view, &PerformanceListView::quitRequested);
    QSignalSpy stops(v.view, &PerformanceListView::stopRequested);
    const QString appWhy = QStringLiteral("That app can't be quit by Varnelle.");
    const QString processWhy = QStringLiteral("That process can't be stopped by Varnelle.");
    const auto rowOf = [&](const std::string& k) {
        return v.view->rows()->rows()[static_cast<std::size_t>(*v.view->rows()->rowOfKey(k))];
    };
    const auto fixedProcess = key(process(12, "fixed", false));
    const auto selfProcess = key(process(self, "varnelle"));

    struct Case {
        std::string key;
        std::vector<C> controls;
        QString why;
    };
    for (const auto& c : std::vector<Case>{{"app:fixed", {C::quit}, appWhy},
                                           {fixedProcess, {C::stop, C::throttle}, processWhy}}) {
        SCOPED_TRACE(c.key);
        const auto row = rowOf(c.key);
        EXPECT_EQ(row.whyNotEnded(), c.why.toStdString());
        for (const auto control : c.controls)
            EXPECT_TRUE(PerformanceRowDelegate::toolTip(row, control).contains(c.why));
        const auto index = v.view->rows()->index(*v.view->rows()->rowOfKey(c.key));
        EXPECT_TRUE(index.data(Qt::AccessibleDescriptionRole).toString().contains(c.why));
        std::unique_ptr<QMenu> menu(v.view->makeMenu(*v.view->rows()->rowOfKey(c.key)));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->actions().back()->text(), c.why);
        EXPECT_FALSE(menu->actions().back()->isEnabled());

        v.view->setFocus();
        ASSERT_TRUE(spinUntil([&] { return v.view->hasFocus(); }));
        v.view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        QTest::keyClick(v.view, Qt::Key_Return);
        EXPECT_TRUE(spinUntil([&] {
            auto* region = readerLiveRegion(v.ui.root.get());
            auto* said = region ? QAccessible::queryAccessibleInterface(region) : nullptr;
            return said && said->text(QAccessible::Name) == c.why;
        })) << "Return did nothing a reader hears";
    }

    for (const auto& k : {std::string("app:me"), selfProcess}) {
        SCOPED_TRACE(k);
        const auto row = rowOf(k);
        EXPECT_TRUE(row.thisApplication);
        EXPECT_FALSE(row.canEnd());
        EXPECT_FALSE(row.canThrottle());
        EXPECT_FALSE(row.selectionID);
        EXPECT_EQ(row.whyNotEnded(), std::nullopt);
        const auto layout = PerformanceRowLayout::of(v.view->rectOfKey(k), row);
        EXPECT_TRUE(layout.quit.isEmpty() && layout.stop.isEmpty() && layout.throttle.isEmpty());
        std::unique_ptr<QMenu> menu(v.view->makeMenu(*v.view->rows()->rowOfKey(k)));
        ASSERT_TRUE(menu);
        for (auto* action : menu->actions())
            EXPECT_FALSE(action->text().startsWith("Quit ") || action->text().startsWith("Stop ") ||
                         action->text().startsWith("Throttle "))
                << action->text().toStdString();
        v.view->selectionModel()->setCurrentIndex(
            v.view->rows()->index(*v.view->rows()->rowOfKey(k)), QItemSelectionModel::NoUpdate);
        QTest::keyClick(v.view, Qt::Key_Return);
    }
    // Another process of the application this one belongs to may still be stopped on its own.
    EXPECT_TRUE(rowOf(key(process(14, "helper"))).canEnd());
    EXPECT_EQ(quits.size(), 0);
    EXPECT_EQ(stops.size(), 0);
}

// Run as root, quitting, stopping and throttling end nothing: every way to ask for them (the
// row's buttons, Return and Delete, the row's menu, a batch) stays off, and the rows, their
// menus, tooltips and the list say why. A normal run offers all of them.
TEST(PerformanceListView, ARunThatEndsNothingTurnsItsActionsOffAndSaysWhy)
{
    using C = PerformanceRowLayout::Control;
    const QString why = QString::fromStdString(std::string(QuitWording::runsAsRootEndRefusal));
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "offered");
        ListView v;
        if (refused)
            v.l.engine.setRefusal("Varnelle is running as root, so it doesn't quit other apps.");
        v.listed({group("ed", "Editor", {process(10, "editor"), process(11, "helper")})});
        v.l.model->toggleExpanded(v.l.model->groups().front());
        v.view->refresh();
        QSignalSpy quits(v.view, &PerformanceListView::quitRequested);
        QSignalSpy stops(v.view, &PerformanceListView::stopRequested);
        const auto helper = key(process(11, "helper"));
        const auto& rows = v.view->rows()->rows();
        const auto& app = rows[static_cast<std::size_t>(*v.view->rows()->rowOfKey("app:ed"))];
        const auto& proc = rows[static_cast<std::size_t>(*v.view->rows()->rowOfKey(helper))];
        EXPECT_EQ(app.refusal.has_value(), refused);
        EXPECT_EQ(proc.refusal.has_value(), refused);

        // What the person reads over each control, and what a screen reader hears of the row
        // and of the list.
        for (const auto& [row, control] : std::vector<std::pair<const Row*, C>>{
                 {&app, C::quit}, {&proc, C::throttle}, {&proc, C::stop}}) {
            const QString tip = PerformanceRowDelegate::toolTip(*row, control);
            EXPECT_EQ(tip.contains(why), refused) << tip.toStdString();
        }
        for (const auto& k : {std::string("app:ed"), helper}) {
            const auto index = v.view->rows()->index(*v.view->rows()->rowOfKey(k));
            EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString().contains(why), refused)
                << k;
        }
        EXPECT_EQ(v.view->accessibleDescription().contains(why), refused);

        // The row's menu: its ending items are off, and the reason is its last item.
        for (const auto& k : {std::string("app:ed"), helper}) {
            std::unique_ptr<QMenu> menu(v.view->makeMenu(*v.view->rows()->rowOfKey(k)));
            ASSERT_TRUE(menu);
            const auto actions = menu->actions();
            for (auto* action : actions) {
                const QString text = action->text();
                if (text.startsWith("Quit ") || text.startsWith("Stop ") ||
                    text.startsWith("Throttle "))
                    EXPECT_EQ(action->isEnabled(), !refused) << text.toStdString();
            }
            EXPECT_EQ(actions.back()->text() == why, refused);
            if (refused)
                EXPECT_FALSE(actions.back()->isEnabled());
        }

        // Every way to ask.
        v.click("app:ed", Qt::NoModifier, v.control("app:ed", C::quit));
        v.click(helper, Qt::NoModifier, v.control(helper, C::stop));
        v.click(helper, Qt::NoModifier, v.control(helper, C::throttle));
        v.view->setFocus();
        ASSERT_TRUE(spinUntil([&] { return v.view->hasFocus(); }));
        v.view->selectionModel()->setCurrentIndex(v.view->rows()->index(0),
                                                  QItemSelectionModel::NoUpdate);
        QTest::keyClick(v.view, Qt::Key_Return);
        EXPECT_EQ(quits.size(), refused ? 0 : 2);
        EXPECT_EQ(stops.size(), refused ? 0 : 1);
        if (refused) {
            // The model itself refuses too, whoever asks it.
            runToEnd(v.l.model->quit(v.l.model->groups().front()));
            runToEnd(v.l.model->terminate(process(11, "helper")));
            runToEnd(v.l.model->setPriority(ProcessPriority::low, process(11, "helper")));
            v.l.model->setSelection({"app:ed"});
            runToEnd(v.l.model->quitSelected(false));
            EXPECT_EQ(v.l.model->actionMessage(), std::string(QuitWording::runsAsRootEndRefusal));
            EXPECT_TRUE(v.l.engine.sent().empty());
        } else {
            ASSERT_TRUE(spinUntil([&] { return !v.l.engine.sent().empty(); }));
            EXPECT_EQ(v.l.engine.sent().back(), (FakeEngine::Sent{"renice", 11}));
        }
    }
}

// --- With real processes ------------------------------------------------------------------

namespace {

constexpr uid_t kNobodyUid = 65534;

bool waitForChildExit(pid_t pid, int timeoutMs)
{
    auto fd = platform::PidFd::open(pid);
    if (!fd)
        return true;
    pollfd p{fd->fd(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

// Real process control for the children (run as nobody), with a listing the test sets.
class ChildrenListed final : public ProcessManager {
public:
    ChildrenListed()
        : m_controller(std::make_shared<LinuxProcessSampler>(LinuxProcessSampler::Options{
              platform::ProcFs(), TerminationPolicy{kNobodyUid, ::getpid(), {}}, {}, {}}))
    {
    }
    void list(std::vector<RunningProcess> processes)
    {
        std::lock_guard lock(m_mutex);
        m_listed = std::move(processes);
    }
    RunningProcess row(pid_t pid, std::string name)
    {
        RunningProcess p;
        p.pid = pid;
        p.name = std::move(name);
        p.isTerminable = true;
        p.usageReadable = true;
        p.startedAt = m_controller.processStartTime(pid);
        return p;
    }
    std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        return m_listed;
    }
    bool supportsForceTerminate() const override { return true; }
    void terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        m_controller.terminateProcessSince(pid, startedAt);
    }
    void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        m_controller.forceTerminateProcessSince(pid, startedAt);
    }
    std::optional<Date> processStartTime(std::int32_t pid) override
    {
        return m_controller.processStartTime(pid);
    }
    bool isProcessRunning(std::int32_t pid) override { return m_controller.isProcessRunning(pid); }
    bool isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        return m_controller.isProcessRunningSince(pid, startedAt);
    }

private:
    LinuxProcessController m_controller;
    std::mutex m_mutex;
    std::vector<RunningProcess> m_listed;
};

} // namespace

// A row picked in the list keeps its identity while the list churns around it: the view still
// shows it picked, the batch's names are its name, and closing reaches it and no other.
TEST(PerformanceListView, APickedChildKeepsItsRowThroughChurnAndOnlyItIsClosed)
{
    ChildrenListed manager;
    FakeTimers timers;
    PerformanceSources sources;
    sources.processManager = &manager;
    sources.deviceName = "test";
    PerformanceModel model(sources, timers);
    UiHarness ui(ThemeColors::dark(), {900, 500});
    auto* view = new PerformanceListView(&model, ui.root.get());
    view->setGeometry(0, 0, 900, 420);
    ui.root->show();

    TestChild a("sleep", {kNobodyUid, true});
    TestChild target("sleep", {kNobodyUid, true});
    TestChild b("sleep", {kNobodyUid, true});
    TestChild late("sleep", {kNobodyUid, true});
    for (auto* child : {&a, &target, &b, &late})
        child->waitReady();
    const auto rowA = manager.row(a.pid(), "alpha");
    const auto rowTarget = manager.row(target.pid(), "target");
    const auto rowB = manager.row(b.pid(), "beta");
    const auto rowLate = manager.row(late.pid(), "late");
    manager.list({rowA, rowTarget, rowB});
    runToEnd(model.tick());
    view->refresh();
    const QRect rect = view->rectOfKey(key(rowTarget));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() + 200, rect.center().y()));
    ASSERT_EQ(model.selection(), (std::set<std::string>{PerformanceModel::pidRowID(target.pid())}));

    const std::vector<std::vector<RunningProcess>> churn = {
        {rowTarget, rowB, rowA}, {rowLate, rowB, rowTarget}, {rowB, rowLate, rowA, rowTarget}};
    for (const auto& listing : churn) {
        manager.list(listing);
        runToEnd(model.tick());
        view->refresh();
        std::set<std::string> shown;
        for (const auto& index : view->selectionModel()->selectedIndexes())
            shown.insert(index.data(PerformanceListModel::KeyRole).toString().toStdString());
        EXPECT_EQ(shown, (std::set<std::string>{key(rowTarget)}));
        EXPECT_EQ(model.pickedNames(), std::vector<std::string>{"target"});
    }

    timers.setBeforeFire([&](auto) { waitForChildExit(target.pid(), 5000); });
    timers.setAuto(true);
    runToEnd(model.quitSelected(true));
    ASSERT_TRUE(target.reap(true));
    EXPECT_EQ(WTERMSIG(target.waitStatus()), SIGKILL);
    for (auto* other : {&a, &b, &late})
        EXPECT_FALSE(other->reap(false)) << "a process nobody picked was signalled";
    delete view;
}

namespace {

// The list where the page puts it: in a scrolling page, under other content and over more.
struct PagedList {
    PagedList() : ui(ThemeColors::light(), {900, 500})
    {
        page = new QScrollArea(ui.root.get());
        page->setGeometry(0, 0, 900, 500);
        page->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addSpacing(300);
        view = new PerformanceListView(l.model.get(), content);
        column->addWidget(view);
        column->addSpacing(600);
        page->setWidget(content);
        ui.root->show();
        QApplication::setActiveWindow(ui.root.get());
        l.model->setShowAllApps(true);
    }
    void listed(std::vector<AppProcessGroup> groups)
    {
        l.listed(std::move(groups));
        view->refresh();
        settle();
    }
    // The page takes the list's new height once its layouts have run.
    void settle()
    {
        ASSERT_TRUE(spinUntil([&] {
            return page->widget()->height() >= 900 + view->height() &&
                   page->verticalScrollBar()->maximum() >=
                       page->widget()->height() - page->viewport()->height();
        }));
    }
    // The row's place in what the page shows.
    QRect shown(const std::string& rowKey) const
    {
        const QRect rect = view->rectOfKey(rowKey);
        return QRect(view->viewport()->mapTo(page->viewport(), rect.topLeft()), rect.size());
    }
    bool inSight(int row) const
    {
        const QRect rect = view->visualRect(view->rows()->index(row));
        return page->viewport()->rect().contains(
            QRect(view->viewport()->mapTo(page->viewport(), rect.topLeft()), rect.size()));
    }
    std::string currentKey() const
    {
        return view->currentIndex().data(PerformanceListModel::KeyRole).toString().toStdString();
    }

    Listing l;
    UiHarness ui;
    QScrollArea* page;
    PerformanceListView* view;
};

std::vector<AppProcessGroup> apps(int count)
{
    std::vector<AppProcessGroup> groups;
    for (int i = 0; i < count; ++i)
        groups.push_back(group("g" + std::to_string(i), "App " + std::to_string(i),
                               {process(200 + i, "p" + std::to_string(i))}, true, 90 - i));
    return groups;
}

// The checked-state changes a reader hears, by the row's name.
std::vector<std::pair<QString, bool>> g_checkedHeard;
void hearChecked(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::StateChanged)
        return;
    auto* change = static_cast<QAccessibleStateChangeEvent*>(event);
    if (!change->changedStates().checked)
        return;
    QAccessibleInterface* element = event->accessibleInterface();
    ASSERT_TRUE(element);
    g_checkedHeard.emplace_back(element->text(QAccessible::Name).section(QLatin1Char(','), 0, 0),
                                element->state().checked);
}

} // namespace

// The list is as tall as its rows: it has no scroll of its own, and every turn of the wheel over
// it scrolls the page, so the wheel never has two places to go.
TEST(PerformanceListView, TheListHasNoScrollOfItsOwnAndTheWheelScrollsThePage)
{
    PagedList p;
    p.listed(apps(30));
    QScrollBar* list = p.view->verticalScrollBar();
    QScrollBar* outer = p.page->verticalScrollBar();
    EXPECT_EQ(list->maximum(), 0);
    EXPECT_EQ(p.view->height(), 30 * PerformanceRowLayout::rowHeight);
    p.page->ensureWidgetVisible(p.view, 0, 0);

    const auto wheel = [&](int steps) {
        const QPoint at =
            p.view->viewport()->mapFrom(p.page->viewport(), p.page->viewport()->rect().center());
        QWheelEvent event(at, p.view->viewport()->mapToGlobal(at), QPoint(),
                          QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(p.view->viewport(), &event);
    };
    for (const int steps : {1, 1, -1, 2}) {
        const int before = outer->value();
        wheel(steps);
        EXPECT_EQ(list->value(), 0);
        if (steps > 0)
            EXPECT_GT(outer->value(), before) << "the page scrolls down under the pointer";
        else
            EXPECT_LT(outer->value(), before) << "the page scrolls up under the pointer";
    }
}

// The keyboard moves the current row and picks nothing: the arrows, Home, End, the pages and
// type-ahead leave the picks alone; Space toggles the current row's pick, drawn and heard by
// a reader as the row's checked state. The row is focused for a reader only while the list has
// the keyboard.
TEST(PerformanceListView, ArrowsMoveTheCurrentRowAndOnlySpacePicks)
{
    PagedList p;
    p.listed(apps(20));
    p.view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return p.view->hasFocus(); }));
    p.view->selectionModel()->setCurrentIndex(p.view->rows()->index(0),
                                              QItemSelectionModel::NoUpdate);
    g_checkedHeard.clear();
    const auto previous = setAccessibleEventObserver(hearChecked);

    struct Step {
        Qt::Key key;
        int row;
    };
    // A page is what the page shows: 500 points, eleven rows and one to keep.
    for (const auto step :
         {Step{Qt::Key_Down, 1}, Step{Qt::Key_Down, 2}, Step{Qt::Key_Up, 1}, Step{Qt::Key_End, 19},
          Step{Qt::Key_Home, 0}, Step{Qt::Key_PageDown, 10}, Step{Qt::Key_Down, 11},
          Step{Qt::Key_A, 12}}) {
        QTest::keyClick(p.view, step.key);
        p.view->refresh();
        EXPECT_EQ(p.view->currentIndex().row(), step.row) << "key " << step.key;
        EXPECT_TRUE(p.l.model->selection().empty()) << "key " << step.key;
        EXPECT_TRUE(p.view->selectionModel()->selectedIndexes().empty()) << "key " << step.key;
    }
    const std::string aimed = p.currentKey();
    ASSERT_NE(aimed, "app:g0") << "the keys moved the current row";
    QTest::keyClick(p.view, Qt::Key_Space);
    p.view->refresh();
    EXPECT_EQ(p.l.model->selection(), (std::set<std::string>{aimed}));
    QTest::keyClick(p.view, Qt::Key_Down);
    p.view->refresh();
    EXPECT_EQ(p.l.model->selection(), (std::set<std::string>{aimed})) << "the pick stays put";
    QTest::keyClick(p.view, Qt::Key_Up);
    QTest::keyClick(p.view, Qt::Key_Space);
    p.view->refresh();
    EXPECT_TRUE(p.l.model->selection().empty()) << "Space again takes the pick back";
    setAccessibleEventObserver(previous);

    const QString name = QString::fromStdString(
        p.l.model->groups()[static_cast<std::size_t>(*p.view->rows()->rowOfKey(aimed))].appName);
    EXPECT_EQ(g_checkedHeard, (std::vector<std::pair<QString, bool>>{{name, true}, {name, false}}))
        << "a reader hears the pick come and go on its row, and nothing else";

    // Focused only while the list has the keyboard.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(p.view);
    QAccessibleInterface* current = list->child(p.view->currentIndex().row());
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->state().focused);
    EXPECT_EQ(list->focusChild(), current);
    auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), p.ui.root.get());
    elsewhere->show();
    elsewhere->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return elsewhere->hasFocus(); }));
    EXPECT_FALSE(current->state().focused) << "the row does not keep focus the list lost";
    EXPECT_EQ(list->focusChild(), nullptr);
}

// Typing the first letters of a name goes to the next row whose name starts with them; the
// same letter again goes on to the next such row. It picks nothing.
TEST(PerformanceListView, TypingANamesFirstLettersGoesToItsRow)
{
    PagedList p;
    std::vector<AppProcessGroup> groups;
    int i = 0;
    for (const char* name : {"Alpha", "Beta", "Bravo", "Charlie", "brass", "Delta"}) {
        groups.push_back(group(name, name, {process(300 + i, "p")}, true, 90 - i));
        ++i;
    }
    p.listed(groups);
    p.view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return p.view->hasFocus(); }));
    p.view->selectionModel()->setCurrentIndex(p.view->rows()->index(0),
                                              QItemSelectionModel::NoUpdate);
    const int interval = QApplication::keyboardInputInterval();
    const auto typed = [&](const QString& keys, bool fresh = true) {
        // A fresh search, or letters that belong to the one before, whatever the machine's pace.
        if (fresh) {
            QApplication::setKeyboardInputInterval(0);
            QTest::keyClicks(p.view, keys.left(1));
            QApplication::setKeyboardInputInterval(24 * 3600 * 1000);
            QTest::keyClicks(p.view, keys.mid(1));
        } else {
            QTest::keyClicks(p.view, keys);
        }
        return p.currentKey();
    };
    EXPECT_EQ(typed("b"), "app:Beta");
    EXPECT_EQ(typed("b", false), "app:Bravo") << "the same letter again: the next one";
    EXPECT_EQ(typed("b", false), "app:brass") << "whatever the case";
    EXPECT_EQ(typed("b", false), "app:Beta") << "round to the top";
    EXPECT_EQ(typed("ch"), "app:Charlie");
    EXPECT_EQ(typed("bra"), "app:brass") << "the next match after the current row";
    EXPECT_EQ(typed("brav"), "app:Bravo");
    EXPECT_EQ(typed("zz"), "app:Bravo") << "no match: the current row stays";
    QApplication::setKeyboardInputInterval(interval);
    EXPECT_TRUE(p.l.model->selection().empty());
}

// Wherever the keyboard takes the current row (arrows, the ends, the pages, type-ahead, Tab into
// the list), the page scrolls it into sight.
TEST(PerformanceListView, TheCurrentRowIsAlwaysScrolledIntoSight)
{
    PagedList p;
    p.listed(apps(40));
    const int last = p.view->rows()->rowCount() - 1;
    p.view->selectionModel()->setCurrentIndex(p.view->rows()->index(last),
                                              QItemSelectionModel::NoUpdate);
    ASSERT_FALSE(p.inSight(last));
    p.view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return p.view->hasFocus(); }));
    EXPECT_TRUE(p.inSight(last)) << "Tab into the list shows its current row";

    const auto check = [&](const char* what) {
        EXPECT_TRUE(p.inSight(p.view->currentIndex().row()))
            << what << ": row " << p.view->currentIndex().row() << " out of sight at "
            << p.page->verticalScrollBar()->value();
    };
    QTest::keyClick(p.view, Qt::Key_Home);
    check("Home");
    EXPECT_EQ(p.view->currentIndex().row(), 0);
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(p.view, Qt::Key_Down);
        check("Down");
    }
    EXPECT_EQ(p.view->currentIndex().row(), 20);
    QTest::keyClick(p.view, Qt::Key_PageDown);
    check("Page Down");
    EXPECT_EQ(p.view->currentIndex().row(), 30) << "a page is what the page shows";
    QTest::keyClick(p.view, Qt::Key_End);
    check("End");
    EXPECT_EQ(p.view->currentIndex().row(), last);
    QTest::keyClick(p.view, Qt::Key_PageUp);
    check("Page Up");
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(p.view, Qt::Key_Up);
        check("Up");
    }
    QApplication::setKeyboardInputInterval(0);
    QTest::keyClicks(p.view, "a");
    check("type-ahead");
}

// A row under a resting pointer stays under it while rows come and go above it (processes of an
// open app come and leave, an app closes, a result line comes): the page scrolls by as much.
TEST(PerformanceListView, ARowUnderARestingPointerStaysPutWhileRowsComeAndGoAbove)
{
    PagedList p;
    auto groups = apps(20);
    groups[1].processes = {process(500, "a"), process(501, "b")};
    p.listed(groups);
    p.l.model->toggleExpanded(p.l.model->groups()[1]);
    p.view->refresh();
    p.settle();
    // The page scrolled to the middle of the list, the pointer resting on App 12.
    p.page->verticalScrollBar()->setValue(500);
    const std::string aimed = "app:g12";
    const QRect before = p.shown(aimed);
    ASSERT_TRUE(p.page->viewport()->rect().contains(before));
    QTest::mouseMove(p.view->viewport(),
                     p.view->viewport()->mapFrom(p.page->viewport(), before.center()));
    ASSERT_EQ(p.view->keyUnderPointer(), aimed);

    const auto stays = [&](const char* what) {
        ASSERT_TRUE(spinUntil([&] { return p.shown(aimed) == before; }))
            << what << ": the row moved from " << before.top() << " to " << p.shown(aimed).top();
        EXPECT_EQ(p.view->keyUnderPointer(), aimed) << what;
    };
    // Processes come in the open app above.
    groups[1].processes = {process(499, "new"), process(500, "a"), process(498, "new too"),
                           process(501, "b")};
    p.listed(groups);
    stays("two processes came above");
    // One leaves, and an app above closes.
    groups[1].processes = {process(500, "a"), process(498, "new too"), process(501, "b")};
    groups.erase(groups.begin() + 3);
    p.listed(groups);
    stays("a process and an app left above");
    // An action's result line shows under a row above.
    p.l.model->setActionMessage("Throttled p0.",
                                PerformanceModel::ActionSubject{"app:g0", std::nullopt});
    p.view->refresh();
    stays("a result line came above");

    // Once the pointer has left, the page is the person's again: nothing scrolls it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(p.view, &leave);
    const int at = p.page->verticalScrollBar()->value();
    groups.erase(groups.begin() + 2);
    p.listed(groups);
    EXPECT_EQ(p.page->verticalScrollBar()->value(), at);
}
