#include "features/sectionscan/FoundItems.h"
#include "features/sectionscan/OpenApps.h"
#include "shell/ShellTestSupport.h"
#include "ui/UiTestSupport.h"

#include "common/TestSupport.h"
#include "core/capabilities/ProcessManager.h"
#include "core/process/QuitWording.h"
#include "core/text/ByteCountFormatting.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "engine/scans/CleanupRoots.h"
#include "features/GeneratedHome.h"
#include "features/sectionscan/InstalledAppCard.h"
#include "features/sectionscan/InstalledAppList.h"
#include "features/sectionscan/ScanItemListModel.h"
#include "features/sectionscan/ScanItemListView.h"
#include "features/sectionscan/ScanSectionView.h"
#include "monitor/RunningAppsModel.h"
#include "shell/AppEnvironment.h"
#include "shell/InstalledAppIcon.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/accessibility/ReaderProgress.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/ThemedButton.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/PageMode.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/ScanOrb.h"
#include "ui/sheets/CleanupCelebration.h"
#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/text/OutsideText.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace varnelle;
using namespace varnelle::test;
namespace fs = std::filesystem;

namespace {

ScanCategory category(std::string id, std::string title, std::string icon,
                      std::vector<ScanItem> items, Section section)
{
    auto c = foundCategory(std::move(id), std::move(items), section);
    c.title = std::move(title);
    c.iconName = std::move(icon);
    return c;
}

// A believable result for each of the five sections.
std::vector<ScanCategory> sample(Section s)
{
    switch (s) {
    case Section::protection:
        return {category("p.login", "Startup items", "power",
                         {foundItem("updater.desktop", 4'000, ItemKind::threat),
                          foundItem("syncthing.desktop", 2'000, ItemKind::loginItem, false)},
                         s),
                category("p.traces", "Privacy traces", "eye.slash",
                         {foundItem("recently-used.xbel", 120'000, ItemKind::privacyTrace)}, s)};
    case Section::applications:
        return {category("apps", "Installed applications", "square.grid.2x2",
                         {foundItem("GIMP", 310'000'000, ItemKind::application),
                          foundItem("Inkscape", 180'000'000, ItemKind::application),
                          foundItem("<b>Bold</b> Editor", 42'000'000, ItemKind::application),
                          foundItem("Calculator", 2'000'000, ItemKind::application, false)},
                         s)};
    case Section::clutter:
        return {
            category("c.dups", "Duplicates", "doc.on.doc",
                     {foundItem("holiday (copy).jpg", 4'200'000, ItemKind::duplicate, true, false)},
                     s),
            category("c.large", "Large files", "doc.viewfinder",
                     {foundItem("debian-12.iso", 3'900'000'000, ItemKind::largeFile, true, false)},
                     s)};
    case Section::cloudCleanup:
        return {category(
            "cloud.dropbox", "Dropbox cache", "icloud",
            {foundItem("Dropbox/.dropbox.cache", 880'000'000, ItemKind::cloudCopy, false)}, s)};
    default:
        return {category("cleanup.userCaches", "App caches", "internaldrive",
                         {foundItem("thumbnails", 120'000'000), foundItem("fontconfig", 2'400'000),
                          foundItem("pip", 640'000'000, ItemKind::devJunk)},
                         s),
                category("cleanup.logs", "Logs", "doc.text",
                         {foundItem("xsession-errors", 28'000'000, ItemKind::log)}, s),
                category("cleanup.trash", "Trash", "trash",
                         {foundItem("Trash", 900'000'000, ItemKind::trash, true, false)}, s)};
    }
}

struct Screen {
    explicit Screen(Section section, const ThemeColors& colors = ThemeColors::dark(),
                    std::shared_ptr<ShellEngine> scripted = std::make_shared<ShellEngine>())
        : engine(std::move(scripted)), ui(colors, {900, 760})
    {
        auto* area = new QScrollArea(ui.root.get());
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->resize(ui.root->size());
        view = new ScanSectionView(section, env, ScanSectionView::cleanVerbFor(section));
        area->setWidget(view);
        scroll = area;
    }
    bool settled()
    {
        return spinUntil([&] {
            return !std::holds_alternative<SectionFindingsModel::Scanning>(
                view->model().scan().phase());
        });
    }
    std::shared_ptr<ShellEngine> engine;
    AppEnvironment env{scriptedServices(engine)};
    UiHarness ui;
    QScrollArea* scroll;
    ScanSectionView* view;
};

std::string slug(Section s)
{
    return std::string(rawValue(s));
}

} // namespace

// Every section in its main states, in both palettes, for a person to look at.
TEST(ScanSectionView, RendersEachSectionsStatesInBothPalettes)
{
    const Section sections[] = {Section::cleanup, Section::protection, Section::applications,
                                Section::clutter, Section::cloudCleanup};
    for (const bool dark : {true, false}) {
        const auto& colors = dark ? ThemeColors::dark() : ThemeColors::light();
        const QString palette = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const Section s : sections) {
            auto shot = [&](Screen& screen, const char* state) {
                QCoreApplication::processEvents();
                screen.ui.advance(2.0);
                EXPECT_TRUE(saveShot(screen.ui.render(colors.bg), QString::fromStdString(slug(s)) +
                                                                      "-" + state + "-" + palette +
                                                                      ".png"));
            };
            {
                // Scanning, with live findings, until stopped.
                Screen screen(s, colors);
                screen.engine->script(s, [s](const auto& sink, std::stop_token stop) {
                    for (const auto& c : sample(s)) {
                        sink(ScanEvent::categoryStarted(c));
                        for (const auto& i : c.items)
                            sink(ScanEvent::itemFound(i));
                        sink(ScanEvent::categoryUpdated(
                            c.id, static_cast<std::int64_t>(c.items.size()), c.totalBytes()));
                    }
                    waitForStop(stop);
                    return std::vector<ScanCategory>{};
                });
                screen.ui.root->show();
                if (s == Section::cloudCleanup) {
                    shot(screen, "start");
                    screen.view->model().startCloudCleanupScan();
                }
                ASSERT_TRUE(spinUntil(
                    [&] { return !screen.view->model().feed().shownCategories().empty(); }));
                shot(screen, "scanning");
                screen.view->model().stopScan();
                ASSERT_TRUE(screen.settled());
                shot(screen, "error");
            }
            {
                Screen screen(s, colors);
                screen.engine->script(s, [s](const auto&, auto) { return sample(s); });
                screen.ui.root->show();
                if (s == Section::cloudCleanup)
                    screen.view->model().startCloudCleanupScan();
                ASSERT_TRUE(screen.settled());
                ASSERT_NE(screen.view->model().results(), nullptr);
                shot(screen, "simple");
                screen.view->model().pageMode().setMode(PageMode::advanced);
                shot(screen, "advanced");
                screen.view->model().pageMode().setMode(PageMode::simple);
            }
            {
                Screen screen(s, colors);
                screen.ui.root->show();
                if (s == Section::cloudCleanup)
                    screen.view->model().startCloudCleanupScan();
                ASSERT_TRUE(screen.settled());
                shot(screen, "empty");
            }
        }
    }
}

// A scan that finds nothing new for a while is still told: from its start to its end the page
// hands the window's live region what it has found so far, which says it at its pace.
TEST(ScanSectionView, AScanTellsWhatItFoundSoFarUntilItEnds)
{
    Screen screen(Section::cleanup);
    screen.engine->script(Section::cleanup, [](const auto& sink, std::stop_token stop) {
        for (const auto& c : sample(Section::cleanup)) {
            sink(ScanEvent::categoryStarted(c));
            for (const auto& i : c.items)
                sink(ScanEvent::itemFound(i));
            sink(ScanEvent::categoryUpdated(c.id, static_cast<std::int64_t>(c.items.size()),
                                            c.totalBytes()));
        }
        waitForStop(stop);
        return std::vector<ScanCategory>{};
    });
    screen.ui.root->show();
    auto* told = screen.view->findChild<ReaderProgress*>();
    ASSERT_NE(told, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen.view->model().feed().shownCategories().empty(); }));
    EXPECT_TRUE(told->isTelling());
    const auto said = [&] {
        QWidget* now = readerLiveRegion(screen.view);
        return now ? QAccessible::queryAccessibleInterface(now)->text(QAccessible::Name)
                   : QString();
    };
    // The findings stand still, and the words are told all the same, a pace after they waited.
    QTRY_VERIFY_WITH_TIMEOUT(said().startsWith(QStringLiteral("Scanning for ")), 40000);
    EXPECT_TRUE(
        said().endsWith(QStringLiteral(": 5 items found so far, ") +
                        QString::fromStdString(formattedBytes(
                            120'000'000 + 2'400'000 + 640'000'000 + 28'000'000 + 900'000'000)) +
                        QStringLiteral(".")))
        << said().toStdString();
    screen.view->model().stopScan();
    ASSERT_TRUE(screen.settled());
    EXPECT_FALSE(told->isTelling());
}

TEST(ScanSectionView, AdvancedListTogglesRowsAndShiftClickSelectsTheRange)
{
    Screen screen(Section::cleanup);
    screen.engine->script(Section::cleanup,
                          [](const auto&, auto) { return sample(Section::cleanup); });
    screen.view->model().pageMode().setMode(PageMode::advanced);
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    auto* list = screen.view->itemList();
    ASSERT_NE(list, nullptr);
    auto& scan = screen.view->model().scan();
    scan.selectNone();
    auto* rows = screen.view->listModel();
    // Rows: header, pip, thumbnails, fontconfig, header, xsession-errors, header, Trash.
    ASSERT_EQ(rows->rowCount(), 8);
    auto click = [&](int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect r = list->visualRect(rows->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, r.center());
    };
    click(1);
    EXPECT_EQ(scan.selection(), std::set<std::string>{"pip"});
    click(5, Qt::ShiftModifier); // across cards
    EXPECT_EQ(scan.selection(),
              (std::set<std::string>{"pip", "thumbnails", "fontconfig", "xsession-errors"}));
    // A click on the header's title turns nothing; only its select link turns the card,
    // here all off, as its items are all on.
    click(0);
    EXPECT_EQ(scan.selection(),
              (std::set<std::string>{"pip", "thumbnails", "fontconfig", "xsession-errors"}));
    const QRectF link = ScanItemDelegate::selectLinkRect(list->visualRect(rows->index(0)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, link.center().toPoint());
    EXPECT_EQ(scan.selection(), std::set<std::string>{"xsession-errors"});
    // The rows stand under one column header naming their columns.
    auto* columns = screen.view->findChild<MonoColumnHeader*>(QStringLiteral("ScanColumnHeader"));
    ASSERT_NE(columns, nullptr);
    QStringList titles;
    for (const auto& c : columns->columns())
        titles << c.title;
    EXPECT_EQ(titles, (QStringList{"Item", "Size", "Remove"}));
    EXPECT_EQ(screen.view->cleanButton()->text(), QStringLiteral("Clean\u2026"));

    // A filter that hides the selection keeps it and says so; the clean button stays.
    const auto picked = scan.selection();
    screen.view->model().setFilter("cache");
    EXPECT_EQ(scan.selection(), picked);
    EXPECT_TRUE(screen.view->cleanButton()->isEnabled());
    const auto notes = screen.view->findChildren<ThemedText*>();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const ThemedText* t) {
        return t->isVisible() && t->text().contains(QStringLiteral("hidden by this filter"));
    })) << "the page says what the filter hides";
    screen.view->model().setFilter("all");
    EXPECT_EQ(scan.selection(), picked);
    screen.view->model().pageMode().setMode(PageMode::simple);
}

// A row's description is a sentence: it is read whole, wrapping under the name as the width
// needs, while a row whose line fits keeps the usual height and the list still shows every row.
TEST(ScanSectionView, AnItemsDescriptionWrapsWholeAndShortRowsKeepTheirHeight)
{
    Screen screen(Section::cleanup);
    screen.engine->script(Section::cleanup, [](const auto&, auto) {
        auto temp = foundItem("hsperfdata_old", 3'000'000, ItemKind::temp);
        temp.detail = std::string(CleanupRoots::kTempDetail);
        auto log = foundItem("xsession-errors", 28'000'000, ItemKind::log);
        log.detail = std::string("Old session log.");
        return std::vector<ScanCategory>{category("cleanup.temp", "Abandoned Temporary Files",
                                                  "clock", {temp, log}, Section::cleanup)};
    });
    screen.view->model().pageMode().setMode(PageMode::advanced);
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    auto* list = screen.view->itemList();
    ASSERT_NE(list, nullptr);
    auto* rows = screen.view->listModel();
    ASSERT_EQ(rows->rowCount(), 3);
    const QString sentence = QString::fromStdString(std::string(CleanupRoots::kTempDetail));
    const QFontMetricsF caption(AppFont::caption());
    for (const int width : {560, 1500}) {
        SCOPED_TRACE(width);
        screen.ui.root->resize(width, 760);
        screen.scroll->resize(width, 760);
        const int tempRow = rows->item(1)->id == "hsperfdata_old" ? 1 : 2;
        const int logRow = 3 - tempRow;
        ASSERT_TRUE(spinUntil([&] {
            const double textWidth = ScanItemDelegate::textWidth(list->viewport()->width(), false);
            const bool oneLine = caption.horizontalAdvance(sentence) <= textWidth;
            const int wanted =
                oneLine
                    ? ScanItemDelegate::rowHeight
                    : ScanItemDelegate::rowHeight +
                          static_cast<int>(std::ceil(caption
                                                         .boundingRect(QRectF(0, 0, textWidth, 1e6),
                                                                       Qt::TextWordWrap, sentence)
                                                         .height() -
                                                     16));
            return list->visualRect(rows->index(tempRow)).height() == wanted;
        }));
        const double textWidth = ScanItemDelegate::textWidth(list->viewport()->width(), false);
        const QRect temp = list->visualRect(rows->index(tempRow));
        // The whole sentence fits under the name: 24 points down, 6 above the row's end.
        const QRectF needed =
            caption.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, sentence);
        EXPECT_LE(needed.height(), temp.height() - 24 - 6 + 0.5);
        if (width == 560)
            EXPECT_GT(temp.height(), ScanItemDelegate::rowHeight) << "too narrow for one line";
        EXPECT_EQ(list->visualRect(rows->index(logRow)).height(), ScanItemDelegate::rowHeight);
        EXPECT_EQ(list->visualRect(rows->index(0)).height(), ScanItemDelegate::rowHeight);
        // Every row shows without scrolling the list.
        EXPECT_TRUE(spinUntil([&] { return list->verticalScrollBar()->maximum() == 0; }))
            << list->verticalScrollBar()->maximum();
    }
    screen.view->model().pageMode().setMode(PageMode::simple);
}

// Someone on the keyboard or with a screen reader turns rows the way a click does, sees which
// row is current, and hears each row's switch as a checked or unchecked state.
TEST(ScanSectionView, AdvancedListWorksByKeyboardAndSaysWhatIsChecked)
{
    Screen screen(Section::cleanup);
    screen.engine->script(Section::cleanup,
                          [](const auto&, auto) { return sample(Section::cleanup); });
    screen.view->model().pageMode().setMode(PageMode::advanced);
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.ui.root.get()));
    auto* list = screen.view->itemList();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->accessibleName().isEmpty());
    auto& scan = screen.view->model().scan();
    scan.selectNone();
    auto* rows = screen.view->listModel();
    const auto state = [&](int row) { return rows->index(row).data(Qt::CheckStateRole); };
    // Rows: header, pip, thumbnails, fontconfig, header, xsession-errors, header, Trash.
    ASSERT_EQ(rows->rowCount(), 8);
    for (int row = 0; row < rows->rowCount(); ++row) {
        EXPECT_TRUE(rows->flags(rows->index(row)) & Qt::ItemIsUserCheckable) << row;
        EXPECT_EQ(state(row), Qt::Unchecked) << row;
    }

    screen.scroll->ensureWidgetVisible(list);
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    ASSERT_TRUE(list->currentIndex().isValid()) << "Tab into the list lands on a row";
    list->setCurrentIndex(rows->index(1));
    QCoreApplication::processEvents();
    const QRect pipRow = list->visualRect(rows->index(1)).intersected(list->viewport()->rect());
    const QImage focused = list->viewport()->grab().toImage();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 2);
    QCoreApplication::processEvents();
    const QImage moved = list->viewport()->grab().toImage();
    int changed = 0;
    for (int y = pipRow.top(); y <= pipRow.bottom(); ++y)
        for (int x = pipRow.left(); x <= pipRow.right(); ++x)
            changed += focused.pixel(x, y) != moved.pixel(x, y);
    EXPECT_GT(changed, 100) << "the current row is drawn as current";

    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(scan.selection(), std::set<std::string>{"thumbnails"});
    EXPECT_EQ(state(2), Qt::Checked);
    EXPECT_EQ(state(0), Qt::PartiallyChecked) << "the header of a partly chosen card";
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return, Qt::ShiftModifier); // Shift extends like a click
    EXPECT_EQ(scan.selection(), (std::set<std::string>{"thumbnails", "fontconfig"}));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(scan.selection(), std::set<std::string>{"thumbnails"});

    // A screen reader's toggle arrives as a new check state; asking for the state a row
    // already has changes nothing.
    EXPECT_TRUE(rows->setData(rows->index(0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(scan.selection(), (std::set<std::string>{"pip", "thumbnails", "fontconfig"}));
    EXPECT_EQ(state(0), Qt::Checked);
    EXPECT_FALSE(rows->setData(rows->index(1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(rows->setData(rows->index(1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(scan.selection(), (std::set<std::string>{"thumbnails", "fontconfig"}));
    EXPECT_TRUE(list->hasFocus()) << "turning a row keeps the keyboard in the list";
    screen.view->model().pageMode().setMode(PageMode::simple);
}

// A filter or sort chip rebuilds the advanced layer, its own row included, while its click is
// still being delivered: every chip, by mouse and by keyboard, on the pages that list by kind.
// A control that leaves with what it changed hands the keyboard to the control that now stands
// for it: "Show every detail" to the layer switch's chosen segment, Rescan to the orb that
// stops the scan it started. Qt on its own would pick the next control it finds.
TEST(ScanSectionView, TheKeyboardStaysWithWhatAControlChanged)
{
    Screen screen(Section::cleanup);
    std::atomic<int> scans = 0;
    std::atomic<bool> release = false;
    screen.engine->script(Section::cleanup, [&](const auto&, std::stop_token stop) {
        if (scans++ > 0)
            while (!release && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return sample(Section::cleanup);
    });
    // A control after the page, as the window has more of them, then the window's orb where the
    // main window docks it: Qt alone would hand a vanished control's focus to the next one.
    auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), screen.ui.root.get());
    elsewhere->setGeometry(0, 560, 100, 30);
    auto* dock = new ScanOrbDock(
        OrbDisplay{}, OrbMetrics::desktop, [] {}, screen.ui.root.get());
    dock->setGeometry(0, 600, 900, 160);
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    screen.ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.ui.root.get()));
    const auto focused = [] {
        QWidget* w = QApplication::focusWidget();
        return w ? w : nullptr;
    };

    QAbstractButton* details = nullptr;
    for (auto* b : screen.view->findChildren<QAbstractButton*>())
        if (b->isVisible() && (b->text() == QStringLiteral("Show every detail") ||
                               b->accessibleName() == QStringLiteral("Show every detail")))
            details = b;
    ASSERT_NE(details, nullptr);
    details->setFocus(Qt::TabFocusReason);
    details->click();
    ASSERT_TRUE(spinUntil([&] { return screen.view->itemList() != nullptr; }));
    EXPECT_TRUE(spinUntil([&] {
        return focused() && focused()->accessibleName() == QStringLiteral("Advanced view");
    })) << (focused() ? focused()->accessibleName().toStdString() : "nothing");

    auto* rescan = screen.view->rescanButton();
    rescan->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(rescan->hasFocus());
    // The keyboard goes straight to the orb: a reader hears no control on the way.
    std::vector<QWidget*> landings;
    const auto watch = QObject::connect(qApp, &QApplication::focusChanged,
                                        [&](QWidget*, QWidget* now) { landings.push_back(now); });
    QTest::keyClick(rescan, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !rescan->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] { return focused() == dock->orb(); }))
        << (focused() ? focused()->accessibleName().toStdString() : "nothing");
    QObject::disconnect(watch);
    ASSERT_FALSE(landings.empty());
    for (QWidget* landing : landings)
        EXPECT_EQ(landing, dock->orb())
            << "the focus passed through "
            << (landing ? landing->accessibleName().toStdString() : "nothing");
    release = true;
    EXPECT_TRUE(screen.settled());
}

TEST(ScanSectionView, EveryFilterAndSortChipSurvivesTheRebuildItCauses)
{
    for (const Section section : {Section::cleanup, Section::protection}) {
        SCOPED_TRACE(slug(section));
        Screen screen(section);
        screen.engine->script(section, [section](const auto&, auto) { return sample(section); });
        screen.view->model().pageMode().setMode(PageMode::advanced);
        screen.ui.root->show();
        ASSERT_TRUE(screen.settled());
        // The layer shown: a new layer shows once the event loop turns; the old one is hidden
        // at once and deleted after the click.
        const auto shownRow = [&]() -> AdvancedFilterRow* {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (auto* row : screen.view->findChildren<AdvancedFilterRow*>())
                if (row->isVisibleTo(screen.view))
                    return row;
            return nullptr;
        };
        ASSERT_NE(shownRow(), nullptr);
        const std::size_t filters = shownRow()->filterChips().size();
        const std::size_t sorts = shownRow()->sortChips().size();
        ASSERT_GE(filters, 2u);
        ASSERT_EQ(sorts, 3u);
        for (const bool byKeyboard : {false, true}) {
            for (std::size_t i = 0; i < filters + sorts; ++i) {
                AdvancedFilterRow* row = shownRow();
                ASSERT_NE(row, nullptr);
                GlassChip* chip =
                    i < filters ? row->filterChips()[i] : row->sortChips()[i - filters];
                const std::string before =
                    screen.view->model().filter() + "/" + screen.view->model().sort();
                if (byKeyboard) {
                    chip->setFocus(Qt::TabFocusReason);
                    QTest::keyClick(chip, Qt::Key_Space);
                } else {
                    QTest::mouseClick(chip, Qt::LeftButton);
                }
                AdvancedFilterRow* after = shownRow();
                ASSERT_NE(after, nullptr);
                GlassChip* now =
                    i < filters ? after->filterChips()[i] : after->sortChips()[i - filters];
                EXPECT_TRUE(now->isOn()) << "chip " << i << " after " << before;
                if (byKeyboard)
                    EXPECT_TRUE(now->hasFocus()) << "the keyboard stays on chip " << i;
            }
        }
    }
}

TEST(ScanSectionView, NamesAreDrawnAsPlainText)
{
    Screen screen(Section::applications);
    screen.engine->script(Section::applications,
                          [](const auto&, auto) { return sample(Section::applications); });
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    // The name with markup is shown verbatim.
    bool found = false;
    for (auto* t : screen.view->findChildren<ThemedText*>())
        found = found || t->text() == QStringLiteral("<b>Bold</b> Editor");
    EXPECT_TRUE(found);
}

// The whole road on a generated home with the real engine: scan, review, move to the Trash.
TEST(ScanSectionView, CleansAGeneratedHomeIntoTheTrash)
{
    TempHome th;
    writeBytes(th.cacheHome() / "fontconfig/a.cache", 64'000);
    writeBytes(th.cacheHome() / "thumbnails/normal/b.png", 32'000);
    writeBytes(th.home() / "Documents/keep.txt", 1'000);
    auto engine = engineOnGeneratedHome(th);

    AppEnvironment env{scriptedServices(engine)};
    UiHarness ui(ThemeColors::dark(), {900, 760});
    auto* view = new ScanSectionView(Section::cleanup, env, QStringLiteral("Clean"), ui.root.get());
    view->resize(ui.root->size());
    ui.root->show();
    ASSERT_TRUE(spinUntil([&] { return view->model().results() != nullptr; }, 20000));

    // Only the thumbnails go: the review starts from a selection of that one item.
    auto& scan = view->model().scan();
    const ScanItem* thumbnails = nullptr;
    for (const auto& c : *view->model().results())
        for (const auto& i : c.items)
            if (i.path.find("thumbnails") != std::string::npos)
                thumbnails = &i;
    ASSERT_NE(thumbnails, nullptr);
    const ScanItem chosen = *thumbnails;
    scan.selectNone();
    scan.toggle(chosen);
    ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    view->model().orbIntent().action(); // "Review selected items"
    ASSERT_TRUE(spinUntil([&] { return view->reviewSheet() != nullptr; }));
    auto* sheet = view->reviewSheet();
    ASSERT_TRUE(spinUntil([&] { return sheet->isActiveWindow(); }));
    sheet->askToConfirm();
    ASSERT_NE(sheet->alert(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return sheet->alert()->isActiveWindow(); }));
    // Where the keyboard lands from the answer on: the page is rebuilt under the celebration
    // as the clean's results come in, and the keyboard stays on the celebration.
    QStringList landings;
    const auto watch =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
            if (now)
                landings << now->accessibleName();
        });
    sheet->alert()->button(ConfirmationSheet::Role::action)->click();
    ASSERT_TRUE(spinUntil([&] { return scan.lastResult().has_value(); }, 20000));
    ASSERT_TRUE(scan.lastResult()->errors.empty()) << scan.lastResult()->errors[0];

    const fs::path trash = th.dataHome() / "Trash";
    std::vector<std::string> trashed;
    for (const auto& e : fs::directory_iterator(trash / "files"))
        trashed.push_back(e.path().filename().string());
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_TRUE(fs::exists(trash / "info" / (trashed[0] + ".trashinfo")));
    EXPECT_FALSE(fs::exists(th.cacheHome() / "thumbnails"));
    EXPECT_TRUE(fs::exists(th.cacheHome() / "fontconfig/a.cache"));
    EXPECT_TRUE(fs::exists(th.home() / "Documents/keep.txt"));

    // The page tells the person what came back.
    ASSERT_TRUE(spinUntil([&] { return view->model().celebrationResult().has_value(); }));
    auto* overlay = view->window()->findChild<CelebrationOverlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->headline().contains(
        QString::fromStdString(formattedBytes(scan.lastResult()->processedBytes()))))
        << overlay->headline().toStdString();
    ui.advance(2.0);
    EXPECT_TRUE(spinUntil([&] { return overlay->doneButton()->hasFocus(); }))
        << landings.join(" | ").toStdString();
    QObject::disconnect(watch);
    const auto onCard = landings.indexOf(overlay->accessibleName());
    ASSERT_GE(onCard, 0) << landings.join(" | ").toStdString();
    for (const QString& landing : landings.mid(onCard))
        EXPECT_FALSE(landing == QStringLiteral("Simple view") ||
                     landing == QStringLiteral("Advanced view"))
            << "the keyboard went behind the celebration: " << landings.join(" | ").toStdString();
    saveShot(ui.render(ThemeColors::dark().bg), "cleanup-cleaned-dark.png");
}

TEST(InstalledAppIcon, ReadsTheEntrysIconAsDataAndRunsNothing)
{
    TempHome th;
    const fs::path png = th.home() / "icons/tool.png";
    fs::create_directories(png.parent_path());
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
    const fs::path marker = th.home() / "ran";
    const fs::path entry = th.home() / "tool.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Tool\nIcon=" << png.string()
                         << "\nExec=touch " << marker.string() << "\n";
    const QIcon icon = installedAppIcon(entry.string(), nullptr);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_FALSE(fs::exists(marker));

    // A missing icon file gives the generic icon (none at all without an icon theme), never
    // the missing file.
    const fs::path broken = th.home() / "broken.desktop";
    std::ofstream(broken) << "[Desktop Entry]\nType=Application\nName=B\nIcon=/nowhere/x.png\n";
    const QIcon missing = installedAppIcon(broken.string(), nullptr);
    EXPECT_TRUE(missing.isNull() || missing.name() == QStringLiteral("application-x-executable"));
}

namespace {

// Eight applications, one of them not removable; the largest is GIMP.
std::vector<ScanCategory> manyApps()
{
    std::vector<ScanItem> apps;
    const std::pair<const char*, std::int64_t> named[] = {
        {"GIMP", 310'000'000},     {"Inkscape", 180'000'000}, {"Krita", 160'000'000},
        {"Blender", 150'000'000},  {"Darktable", 90'000'000}, {"Kdenlive", 80'000'000},
        {"Calculator", 2'000'000}, {"Café Notes", 1'000'000}};
    for (const auto& [name, bytes] : named) {
        auto i = foundItem(name, bytes, ItemKind::application, std::string(name) != "Calculator");
        i.detail = std::string(name) == "Krita" ? "Updates through Flathub"
                                                : "Updates with the system's packages";
        apps.push_back(i);
    }
    apps[3].version = "4.1";
    return {
        category("apps", "Installed applications", "square.grid.2x2", apps, Section::applications)};
}

// The rows the biggest-apps card shows now, by the words a screen reader hears.
QStringList appRows(ScanSectionView* view)
{
    // New rows are shown, and replaced ones deleted, on the event loop's next turn.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList rows;
    for (auto* row : view->findChildren<QWidget*>(QStringLiteral("AppRow")))
        if (row->isVisibleTo(view))
            rows << row->accessibleName().section(QLatin1Char(','), 0, 0);
    return rows;
}

ThemedButton* buttonNamed(QWidget* in, const QString& text)
{
    for (auto* b : in->findChildren<ThemedButton*>())
        if (b->isVisibleTo(in) && b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// The card's search narrows the six largest to what matches, says when nothing does, keeps
// its field while typing, and its button opens the full list.
TEST(ScanSectionView, BiggestAppsCardSearchesAndOpensTheFullList)
{
    Screen screen(Section::applications);
    screen.engine->script(Section::applications, [](const auto&, auto) { return manyApps(); });
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    auto* field = screen.view->appSearchField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Search apps"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Search installed apps"));
    EXPECT_EQ(appRows(screen.view),
              (QStringList{"GIMP", "Inkscape", "Krita", "Blender", "Darktable", "Kdenlive"}));
    EXPECT_EQ(screen.view->viewAllAppsButton()->text(), QStringLiteral("View all 8 apps"));

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("cafe"));
    EXPECT_EQ(screen.view->appSearchField(), field) << "typing keeps the field";
    EXPECT_EQ(screen.view->model().appSearch(), QStringLiteral("cafe"));
    EXPECT_EQ(appRows(screen.view), QStringList{"Café Notes"});
    EXPECT_EQ(screen.view->viewAllAppsButton()->text(), QStringLiteral("Show every detail"));

    field->setText(QStringLiteral("flathub")); // the update source is searched too
    EXPECT_EQ(appRows(screen.view), QStringList{"Krita"});
    field->setText(QStringLiteral(" zz "));
    EXPECT_TRUE(appRows(screen.view).isEmpty());
    auto* empty = screen.view->findChild<ThemedText*>(QStringLiteral("AppSearchEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("No installed app matches \u201czz\u201d."));
    field->setText(QStringLiteral("   "));
    EXPECT_EQ(appRows(screen.view).size(), 6);

    // The button: the advanced layer, every kind, scrolled to the applications; the search
    // stays as typed and does not filter the advanced list.
    field->setText(QStringLiteral("gimp"));
    screen.view->model().setFilter("cache");
    screen.view->model().pageMode().setMode(PageMode::simple);
    ASSERT_NE(screen.view->viewAllAppsButton(), nullptr);
    screen.view->viewAllAppsButton()->click();
    EXPECT_EQ(screen.view->model().content(), ScanSectionPageModel::Content::advanced);
    EXPECT_EQ(screen.view->model().filter(), "all");
    EXPECT_EQ(screen.view->model().appSearch(), QStringLiteral("gimp"));
    EXPECT_EQ(screen.view->listModel()->rowCount(), 9);
    screen.view->model().pageMode().setMode(PageMode::simple);
}

// An application that starts while the page is open gets its quit control at once and loses
// its Uninstall button; quitting it gives them back. The advanced row follows too, and its
// switch cannot be turned while it runs.
TEST(ScanSectionView, AppRowsFollowApplicationsStartingAndQuitting)
{
    auto engine = std::make_shared<OpenAppsEngine>();
    Screen screen(Section::applications, ThemeColors::dark(), engine);
    screen.engine->script(Section::applications, [](const auto&, auto) { return manyApps(); });
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    QCoreApplication::processEvents();
    auto* view = screen.view;
    const auto gimp = manyApps()[0].items[0];
    ASSERT_NE(buttonNamed(view, QStringLiteral("Uninstall")), nullptr);
    auto gimpUninstall = [&] {
        for (auto* b : view->findChildren<ThemedButton*>())
            if (b->isVisibleTo(view) && b->accessibleName() == QStringLiteral("Uninstall GIMP"))
                return b;
        return static_cast<ThemedButton*>(nullptr);
    };
    ASSERT_NE(gimpUninstall(), nullptr);
    EXPECT_TRUE(gimpUninstall()->isEnabled());

    engine->open(gimp.path, {4242});
    view->model().applicationsLaunchedOrQuit();
    ASSERT_TRUE(spinUntil([&] { return view->model().runningApps().isRunning(gimp); }));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(gimpUninstall(), nullptr);
    EXPECT_FALSE(gimpUninstall()->isEnabled());
    bool warned = false;
    for (auto* t : view->findChildren<ThemedText*>())
        warned = warned || (t->isVisibleTo(view) &&
                            t->text() == QStringLiteral("Running \u2014 quit it first"));
    EXPECT_TRUE(warned) << "this engine cannot end processes: the row says so";

    // Advanced: the row reads as one sentence; a click on the running app changes nothing.
    view->model().pageMode().setMode(PageMode::advanced);
    auto* rows = view->listModel();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->data(rows->index(1), Qt::AccessibleTextRole).toString(),
              InstalledAppList::rowAccessibleLabel(gimp));
    EXPECT_EQ(rows->data(rows->index(0), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Installed applications, ") +
                  QString::fromStdString(formattedBytes(973'000'000)));
    auto& scan = view->model().scan();
    scan.selectNone();
    auto* list = view->itemList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(rows->index(1)).center());
    EXPECT_TRUE(scan.selection().empty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(rows->index(2)).center());
    EXPECT_EQ(scan.selection(), std::set<std::string>{"Inkscape"});

    engine->close(gimp.path);
    view->model().applicationsLaunchedOrQuit();
    ASSERT_TRUE(spinUntil([&] { return !view->model().runningApps().isRunning(gimp); }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(rows->index(1)).center());
    EXPECT_EQ(scan.selection(), (std::set<std::string>{"GIMP", "Inkscape"}));
    view->model().pageMode().setMode(PageMode::simple);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(gimpUninstall(), nullptr);
    EXPECT_TRUE(gimpUninstall()->isEnabled());
}

// The applications page with a search typed and with a running application, in both palettes.
TEST(ScanSectionView, RendersTheApplicationsPageSearchedAndRunning)
{
    for (const bool dark : {true, false}) {
        const auto& colors = dark ? ThemeColors::dark() : ThemeColors::light();
        const QString palette = dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto engine = std::make_shared<OpenAppsEngine>();
        Screen screen(Section::applications, colors, engine);
        screen.engine->script(Section::applications, [](const auto&, auto) { return manyApps(); });
        screen.ui.root->show();
        ASSERT_TRUE(screen.settled());
        engine->open(manyApps()[0].items[1].path, {77}); // Inkscape is open
        screen.view->model().applicationsLaunchedOrQuit();
        ASSERT_TRUE(spinUntil(
            [&] { return screen.view->model().runningApps().isRunning(manyApps()[0].items[1]); }));
        auto shot = [&](const char* state, bool atCard) {
            // Shows, deletions and the layout passes they cause, as a running window has them.
            for (int pass = 0; pass < 3; ++pass) {
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            // The card's header near the top, or the page's own top.
            auto* field = screen.view->appSearchField();
            screen.scroll->verticalScrollBar()->setValue(
                atCard && field ? field->mapTo(screen.view, QPoint()).y() - 300 : 0);
            QCoreApplication::processEvents();
            screen.ui.advance(2.0);
            EXPECT_TRUE(saveShot(screen.ui.render(colors.bg),
                                 QStringLiteral("applications-") + state + "-" + palette + ".png"));
        };
        shot("apps-card", true);
        screen.view->appSearchField()->setText(QStringLiteral("in"));
        shot("search-typed", true);
        screen.view->appSearchField()->setText(QStringLiteral("zz"));
        shot("search-nothing", true);
        screen.view->model().pageMode().setMode(PageMode::advanced);
        shot("advanced-running", false);
        screen.view->model().pageMode().setMode(PageMode::simple);
    }
}

namespace {

// Running applications that this engine is asked to quit; it refuses every quit, with the
// refusal sentence when it has one or by failing the signal otherwise.
class QuitRefusingEngine : public OpenAppsEngine, public ProcessManager {
public:
    explicit QuitRefusingEngine(std::optional<std::string> refusal) : m_refusal(std::move(refusal))
    {
    }
    std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
    {
        return {};
    }
    std::optional<std::string> terminateRefusal() const override { return m_refusal; }
    void terminateProcessSince(std::int32_t, std::optional<Date>) override
    {
        throw std::runtime_error("the signal was refused");
    }
    bool isProcessRunning(std::int32_t) override { return true; }

private:
    std::optional<std::string> m_refusal;
};

ThemedText* quitNote(QWidget* view)
{
    auto* note = view->findChild<ThemedText*>(QStringLiteral("QuitNote"));
    return note && note->isVisibleTo(view) ? note : nullptr;
}

} // namespace

// Run as root, no quit can work: the Quit button stays, unusable, and both layers say why.
TEST(ScanSectionView, QuitRefusedAsRootIsDisabledAndSaysWhy)
{
    const std::string why = "Varnelle is running as root, so it doesn't quit other apps.";
    auto engine = std::make_shared<QuitRefusingEngine>(why);
    Screen screen(Section::applications, ThemeColors::dark(), engine);
    screen.engine->script(Section::applications, [](const auto&, auto) { return manyApps(); });
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    auto* view = screen.view;
    const auto gimp = manyApps()[0].items[0];
    engine->open(gimp.path, {4242});
    view->model().applicationsLaunchedOrQuit();
    ASSERT_TRUE(spinUntil([&] { return view->model().runningApps().isRunning(gimp); }));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ThemedButton* quit = nullptr;
    for (auto* b : view->findChildren<ThemedButton*>())
        if (b->isVisibleTo(view) && b->text() == QStringLiteral("Quit GIMP"))
            quit = b;
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(quit->isEnabled());
    EXPECT_EQ(quit->toolTip(), QString::fromStdString(why));
    bool said = false;
    for (auto* t : view->findChildren<ThemedText*>())
        said = said || (t->isVisibleTo(view) && t->text() == QString::fromStdString(why));
    EXPECT_TRUE(said);

    view->model().quit(gimp); // a key or a stray call: still nothing is attempted
    EXPECT_TRUE(view->model().runningApps().quitting().empty());

    view->model().pageMode().setMode(PageMode::advanced);
    ASSERT_NE(quitNote(view), nullptr);
    EXPECT_EQ(quitNote(view)->text(), QString::fromStdString(why));
    view->model().pageMode().setMode(PageMode::simple);
}

// An app named with an '&' gets a Quit button that says its name and makes no Alt+letter
// shortcut: with the focus in the search field, Alt+J must not quit "Tom&Jerry".
TEST(ScanSectionView, AQuitButtonNamedWithAnAmpersandMakesNoShortcut)
{
    auto engine = std::make_shared<QuitRefusingEngine>(std::nullopt);
    Screen screen(Section::applications, ThemeColors::dark(), engine);
    auto apps = manyApps();
    apps[0].items[0].displayName = "Tom&Jerry\tX";
    screen.engine->script(Section::applications, [apps](const auto&, auto) { return apps; });
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    auto* view = screen.view;
    engine->open(apps[0].items[0].path, {4242});
    view->model().applicationsLaunchedOrQuit();
    ASSERT_TRUE(spinUntil([&] { return view->model().runningApps().isRunning(apps[0].items[0]); }));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ThemedButton* quit = nullptr;
    for (auto* b : view->findChildren<ThemedButton*>())
        if (b->isVisibleTo(view) && b->shownText() == QStringLiteral("Quit Tom&Jerry X"))
            quit = b;
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(QKeySequence::mnemonic(quit->text()).isEmpty()) << quit->text().toStdString();

    auto* field = view->appSearchField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_J, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->model().runningApps().quitting().empty());
}

namespace {

// Running applications that close when asked.
class QuitObeyingEngine : public OpenAppsEngine, public ProcessManager {
public:
    std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
    {
        return {};
    }
    void terminateProcessSince(std::int32_t pid, std::optional<Date>) override
    {
        std::lock_guard lock(m_lock);
        asked.push_back(pid);
        m_gone.insert(pid);
    }
    bool isProcessRunning(std::int32_t pid) override
    {
        std::lock_guard lock(m_lock);
        return !m_gone.contains(pid);
    }
    std::vector<std::int32_t> askedPids()
    {
        std::lock_guard lock(m_lock);
        return asked;
    }

private:
    std::mutex m_lock;
    std::vector<std::int32_t> asked;
    std::set<std::int32_t> m_gone;
};

ConfirmationSheet* openSheet(const QString& name)
{
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<ConfirmationSheet*>(w);
            sheet && sheet->objectName() == name && sheet->isVisible())
            return sheet;
    return nullptr;
}

} // namespace

// The Applications page's Quit asks first, as every page that quits an app does, and then says
// how it went: nothing is asked to close before the person answers.
TEST(ScanSectionView, QuitAsksFirstAndSaysHowItWent)
{
    auto engine = std::make_shared<QuitObeyingEngine>();
    Screen screen(Section::applications, ThemeColors::dark(), engine);
    screen.engine->script(Section::applications, [](const auto&, auto) { return manyApps(); });
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    auto* view = screen.view;
    const auto gimp = manyApps()[0].items[0];
    const auto pressQuit = [&] {
        engine->open(gimp.path, {4242, 4243});
        view->model().applicationsLaunchedOrQuit();
        ASSERT_TRUE(spinUntil([&] { return view->model().runningApps().isRunning(gimp); }));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ThemedButton* quit = nullptr;
        for (auto* b : view->findChildren<ThemedButton*>())
            if (b->isVisibleTo(view) && b->text() == QStringLiteral("Quit GIMP"))
                quit = b;
        ASSERT_NE(quit, nullptr);
        quit->click();
    };

    pressQuit();
    auto* question = openSheet(QStringLiteral("applications.quitQuestion"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QString::fromStdString(QuitWording::quitQuestion(
                                           isolatedName(QStringLiteral("GIMP")).toStdString())));
    question->button(ConfirmationSheet::Role::cancel)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine->askedPids().empty()) << "turned down: nothing asked";
    EXPECT_FALSE(view->model().pendingQuit());

    pressQuit();
    question = openSheet(QStringLiteral("applications.quitQuestion"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(engine->askedPids().empty()) << "nothing asked before the answer";
    question->button(ConfirmationSheet::Role::action)->click();
    ASSERT_TRUE(spinUntil([&] { return view->model().runningApps().note().has_value(); }));
    EXPECT_EQ(engine->askedPids(), (std::vector<std::int32_t>{4242, 4243}));
    EXPECT_EQ(*view->model().runningApps().note(), QuitWording::closedMessage("GIMP"));
    EXPECT_EQ(view->model().runningApps().noteTone(), RunningAppsModel::NoteTone::done);
}

// Quit answered by keyboard: while the app quits and once it has, the keyboard is on what the
// person can act on next in the rows (GIMP's own Uninstall once it has quit, the next row's
// while it still quits), never on a hidden or dead button, never thrown to the page's top.
TEST(ScanSectionView, AfterAQuitTheKeyboardGoesOnInTheRows)
{
    auto engine = std::make_shared<QuitObeyingEngine>();
    Screen screen(Section::applications, ThemeColors::dark(), engine);
    screen.engine->script(Section::applications, [](const auto&, auto) { return manyApps(); });
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    screen.ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.ui.root.get()));
    auto* view = screen.view;
    const auto gimp = manyApps()[0].items[0];
    engine->open(gimp.path, {4242});
    view->model().applicationsLaunchedOrQuit();
    // Which apps run is found on a worker: the row offers its Quit once the answer is in.
    ThemedButton* quit = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        quit = nullptr;
        for (auto* b : view->findChildren<ThemedButton*>())
            if (b->isVisibleTo(view) && b->text() == QStringLiteral("Quit GIMP"))
                quit = b;
        return quit != nullptr;
    }));

    std::vector<QString> landings;
    QObject::connect(qApp, &QApplication::focusChanged, view, [&](QWidget*, QWidget* now) {
        if (!now)
            return;
        const bool inRows = view->isAncestorOf(now);
        if (inRows && !now->isVisible())
            ADD_FAILURE() << "the keyboard landed on a hidden "
                          << now->accessibleName().toStdString();
        if (inRows)
            landings.push_back(now->accessibleName());
    });
    quit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(quit, Qt::Key_Space);
    ConfirmationSheet* question = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        return (question = openSheet(QStringLiteral("applications.quitQuestion"))) != nullptr;
    }));
    landings.clear();
    auto* answer = question->button(ConfirmationSheet::Role::action);
    answer->setFocus(Qt::TabFocusReason);
    QTest::keyClick(answer, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return view->model().runningApps().note().has_value(); }));
    EXPECT_TRUE(spinUntil([&] {
        QWidget* now = QApplication::focusWidget();
        // GIMP's Uninstall once it has quit; the next row's while it was still quitting.
        return now && now->isVisible() && now->isEnabled() &&
               (now->accessibleName() == QStringLiteral("Uninstall GIMP") ||
                now->accessibleName() == QStringLiteral("Uninstall Inkscape"));
    })) << (QApplication::focusWidget()
                ? QApplication::focusWidget()->accessibleName().toStdString()
                : std::string("nothing"));
    for (const QString& landing : landings)
        EXPECT_FALSE(landing.startsWith(QStringLiteral("Quit GIMP")))
            << "back on the Quit that no longer quits anything";
}

// A quit that fails is told in the advanced layer too, under the rows.
TEST(ScanSectionView, AQuitFailureShowsInTheAdvancedLayer)
{
    auto engine = std::make_shared<QuitRefusingEngine>(std::nullopt);
    Screen screen(Section::applications, ThemeColors::dark(), engine);
    screen.engine->script(Section::applications, [](const auto&, auto) { return manyApps(); });
    screen.ui.root->show();
    ASSERT_TRUE(screen.settled());
    auto* view = screen.view;
    const auto gimp = manyApps()[0].items[0];
    engine->open(gimp.path, {4242});
    view->model().applicationsLaunchedOrQuit();
    ASSERT_TRUE(spinUntil([&] { return view->model().runningApps().isRunning(gimp); }));
    view->model().pageMode().setMode(PageMode::advanced);
    QCoreApplication::processEvents();
    EXPECT_EQ(quitNote(view), nullptr);
    view->model().quit(gimp);
    ASSERT_TRUE(spinUntil([&] { return view->model().runningApps().note().has_value(); }));
    QCoreApplication::processEvents();
    ASSERT_NE(quitNote(view), nullptr);
    EXPECT_EQ(quitNote(view)->text(), QString::fromStdString(*view->model().runningApps().note()));
    view->model().pageMode().setMode(PageMode::simple);
}

// While the applications scan runs, each app found so far has a card of its own in a grid of
// columns at least 150 points wide; an app whose size is not measured yet reads
// "Calculating…" in the faint colour, never a byte count it does not have.
TEST(ScanSectionView, AppsFoundDuringTheScanAppearAsCardsInAGrid)
{
    Screen screen(Section::applications, ThemeColors::light());
    auto gimp = foundItem("GIMP", 4'096, ItemKind::application);
    gimp.isSizeMeasured = false;
    const std::vector<ScanItem> found = {
        gimp, foundItem("Inkscape", 180'000'000, ItemKind::application),
        foundItem("<b>Bold</b> Editor", 42'000'000, ItemKind::application),
        foundItem("Calculator", 2'000'000, ItemKind::application, false)};
    screen.engine->script(Section::applications, [found](const auto& sink, std::stop_token stop) {
        auto c = category("apps", "Installed applications", "square.grid.2x2", found,
                          Section::applications);
        sink(ScanEvent::categoryStarted(c));
        for (const auto& app : found)
            sink(ScanEvent::itemFound(app));
        sink(ScanEvent::categoryUpdated(c.id, 4, c.totalBytes()));
        waitForStop(stop);
        return std::vector<ScanCategory>{};
    });
    screen.ui.root->show();
    const auto grid = [&] { return qobject_cast<InstalledAppGrid*>(screen.view->liveAppGrid()); };
    ASSERT_TRUE(spinUntil([&] { return grid() && grid()->cards().size() == found.size(); }));
    QCoreApplication::processEvents();

    const QString names[] = {
        QStringLiteral("GIMP, size still being calculated"),
        QStringLiteral("Inkscape, ") + InstalledAppList::sizeLabel(found[1]),
        QStringLiteral("<b>Bold</b> Editor, ") + InstalledAppList::sizeLabel(found[2]),
        QStringLiteral("Calculator, ") + InstalledAppList::sizeLabel(found[3])};
    const auto& colors = ThemeColors::light();
    const auto& cards = grid()->cards();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(i);
        InstalledAppCard* card = cards[i];
        EXPECT_EQ(card->item().id, found[i].id) << "in the order found";
        // A screen reader meets the card as one element with its name and size.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(card);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->text(QAccessible::Name), names[i]);
        EXPECT_EQ(InstalledAppCard::sizeColor(card->item(), colors),
                  found[i].isSizeMeasured ? colors.muted : colors.faint);
        // Whole, inside the grid and apart from its neighbours.
        EXPECT_TRUE(card->isVisibleTo(screen.view));
        EXPECT_TRUE(grid()->rect().contains(card->geometry()));
        EXPECT_GE(card->width(), InstalledAppGrid::minColumnWidth);
        EXPECT_GE(card->height(), InstalledAppCard::iconSide + 2 * InstalledAppCard::padding);
        for (std::size_t j = i + 1; j < cards.size(); ++j)
            EXPECT_FALSE(card->geometry().intersects(cards[j]->geometry())) << j;
    }
    EXPECT_EQ(InstalledAppList::sizeLabel(gimp), QStringLiteral("Calculating\u2026"));
    // The page is 900 wide: the cards share rows.
    EXPECT_GT(InstalledAppGrid::columnCount(grid()->width()), 1);
    EXPECT_EQ(cards[0]->y(), cards[1]->y());

    // Columns: as many of at least 150 points, 8 apart, as the width holds.
    const std::pair<double, int> widths[] = {{100, 1}, {307, 1}, {308, 2}, {466, 3}, {800, 5}};
    for (const auto& [width, columns] : widths)
        EXPECT_EQ(InstalledAppGrid::columnCount(width), columns) << width;

    screen.view->model().stopScan();
    ASSERT_TRUE(screen.settled());
}

// A row's second line gives way where it matters least: a sentence keeps its beginning (what
// it is about), a bare path keeps its start and its last component.
TEST(ScanItemListModel, SecondLineKeepsItsKeyInformation)
{
    struct Case {
        std::optional<std::string> detail;
        Qt::TextElideMode mode;
    };
    const Case cases[] = {
        {"Worth a look: launches an executable from /home/me/Downloads, a user-writable "
         "location. That is a warning sign, not proof of anything.",
         Qt::ElideRight},
        {std::nullopt, Qt::ElideMiddle},
        {"   ", Qt::ElideMiddle},
    };
    for (const auto& c : cases) {
        auto i = foundItem("updater", 0, ItemKind::threat);
        i.detail = c.detail;
        EXPECT_EQ(ScanItemListModel::secondLineElision(i), c.mode) << c.detail.value_or("-");
    }
}
