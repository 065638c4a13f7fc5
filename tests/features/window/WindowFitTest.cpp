// The real window at its smallest size: every page lays out in it with its words whole and
// nothing the person reads or presses lying under the docked orb. The pictures of every page
// in both palettes land in the build tree for a person to look at.

#include "features/window/RealWindow.h"

#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/HalvornView.h"
#include "features/sectionscan/FoundItems.h"
#include "shell/AppEnvironment.h"
#include "shell/MainWindow.h"
#include "shell/ScanRunModel.h"
#include "shell/SidebarColumn.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/ChapterTile.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/SidebarItem.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/WholeRowsScrollArea.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/ScanOrb.h"
#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/ScrollBarStyle.h"
#include "ui/theme/ThemeController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace varnelle;
using namespace varnelle::test;

namespace {

QString describeWidget(const QWidget* w)
{
    QString text = w->accessibleName();
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w); button && text.isEmpty())
        text = button->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('[') + w->objectName() +
           QStringLiteral(":\"") + text.left(60) + QStringLiteral("\"]");
}

bool insideDock(const QWidget* w, const RootView& root)
{
    return root.orbDock() && (w == root.orbDock() || root.orbDock()->isAncestorOf(w));
}

// The part of `w` the window shows, in window coordinates: its rectangle clipped by every
// widget it lies in (a scroll area's viewport hides what is scrolled away).
QRect shownRect(const QWidget* w, const QWidget* window)
{
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return r & window->rect();
}

// Whether something that holds `w` cuts it off at the side (a page wider than its column) or,
// within the scrolled content, at the bottom (a card shorter than what it holds).
bool cutByItsContainers(const QWidget* w, const QWidget* window)
{
    const QRect own(w->mapTo(window, QPoint(0, 0)), w->size());
    bool scrolled = false;
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        const QRect box(p->mapTo(window, QPoint(0, 0)), p->size());
        if (own.left() < box.left() - 1 || own.right() > box.right() + 1)
            return true;
        if (p->parentWidget() &&
            qobject_cast<QAbstractScrollArea*>(p->parentWidget()->parentWidget()))
            scrolled = true; // the viewport: below it, a hidden bottom is only scrolled away
        if (!scrolled && (own.top() < box.top() - 1 || own.bottom() > box.bottom() + 1))
            return true;
    }
    return false;
}

// Words drawn shorter than they are (also where the page must be scrolled to see them): a one-line
// text narrower than its words, a wrapping text shorter than its lines, a button narrower than its
// label.
std::vector<std::string> cutWords(QWidget* window, const RootView& root)
{
    std::vector<std::string> cut;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window || insideDock(w, root))
            continue;
        bool whole = true;
        if (auto* text = qobject_cast<ThemedText*>(w)) {
            if (text->text().isEmpty())
                continue;
            whole = text->hasHeightForWidth()
                        ? text->height() >= text->heightForWidth(text->width())
                        : text->width() + 1 >= text->sizeHint().width();
        } else if (auto* tile = qobject_cast<ChapterTile*>(w)) {
            // A tile draws its own words: a name shrunk or cut, or a fact cut, is not whole.
            const PaintKit::FittedText name = tile->shownName();
            whole = name.text == tile->content().name &&
                    tile->shownFact() == tile->content().fact &&
                    tile->width() >= tile->wholeWidth() - 1;
        } else if (auto* empty = qobject_cast<EmptyState*>(w)) {
            whole = empty->height() >= empty->heightForWidth(empty->width());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            whole = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                      : label->width() >= label->sizeHint().width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            whole = button->width() >= button->sizeHint().width();
        } else {
            continue;
        }
        if (!whole || cutByItsContainers(w, window))
            cut.push_back(describeWidget(w).toStdString());
    }
    return cut;
}

// Visible things the person reads or presses that lie under the docked orb.
std::vector<std::string> underTheOrb(QWidget* window, const RootView& root)
{
    std::vector<std::string> covered;
    if (!root.orbDock())
        return covered;
    const QRect dock(root.orbDock()->mapTo(window, QPoint(0, 0)), root.orbDock()->size());
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window || insideDock(w, root))
            continue;
        const bool matters =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLabel*>(w) ||
            (qobject_cast<ThemedText*>(w) && !static_cast<ThemedText*>(w)->text().isEmpty());
        if (matters && shownRect(w, window).intersects(dock))
            covered.push_back(describeWidget(w).toStdString());
    }
    return covered;
}

// Words and controls a scroll area's first view cuts with its bottom edge (shown in part, the
// rest scrolled away), leaving aside those taller than a third of the view (a chart, a list).
std::vector<std::string> cutByAView(QWidget* window)
{
    std::vector<std::string> cut;
    for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
        if (!area->isVisible() || area->window() != window)
            continue;
        QWidget* viewport = area->viewport();
        const QRect view(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
        for (QWidget* w : viewport->findChildren<QWidget*>()) {
            const bool matters =
                (qobject_cast<ThemedText*>(w) && !static_cast<ThemedText*>(w)->text().isEmpty()) ||
                (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->text().isEmpty()) ||
                (qobject_cast<QAbstractButton*>(w) &&
                 !static_cast<QAbstractButton*>(w)->text().isEmpty()) ||
                qobject_cast<ChapterTile*>(w);
            if (!matters || !w->isVisible() || w->height() > view.height() / 3)
                continue;
            const QRect own(w->mapTo(window, QPoint(0, 0)), w->size());
            if (own.top() <= view.bottom() && own.bottom() > view.bottom())
                cut.push_back(describeWidget(w).toStdString());
        }
    }
    return cut;
}

// The window as the application builds it, over a generated home, with a palette to switch.
struct FitWindow {
    TempHome home;
    std::shared_ptr<OwnProcessesEngine> engine;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::unique_ptr<ThemeController> theme;
    ScreenFactories screens;
    std::unique_ptr<MainWindow> window;

    FitWindow()
    {
        fillGeneratedHome(home);
        engine = std::make_shared<OwnProcessesEngine>(sealedOptions(home));
        registerFeatureScreens(screens);
        AppServices services = scriptedServices(engine, store);
        services.defaults->setBool("varnelle.hasSeenOnboarding", true);
        theme = std::make_unique<ThemeController>(services.defaults);
        services.theme = theme.get();
        window = std::make_unique<MainWindow>(std::move(services), screens);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    ~FitWindow()
    {
        window.reset();
        spinUntil([] { return false; }, 50);
    }
    RootView& root() { return window->root(); }
};

// Words cut and words under the orb once the page has settled. A page lays itself out through
// posted events, which a busy machine delivers late: the check waits until every word stands
// whole (or a generous bound passes) and then reports what is still wrong.
void expectWordsWholeAndClearOfTheOrb(QWidget* window, const RootView& root)
{
    const auto wrong = [&] {
        std::vector<std::string> found;
        for (std::string& cut : cutWords(window, root))
            found.push_back("cut: " + cut);
        for (std::string& covered : underTheOrb(window, root))
            found.push_back("under the orb: " + covered);
        return found;
    };
    spinUntil([&] { return wrong().empty(); }, 20000);
    for (const std::string& problem : wrong())
        ADD_FAILURE() << problem;
}

// A maximised window on a 1920 × 1080 screen, under a title bar and a panel.
constexpr QSize wideSize{1920, 1010};

} // namespace

// The smallest size on screens of every kind: the laptop's and the large screen's free area
// hold the whole minimum; where a small or scaled screen's free area does not, the smallest size
// is the compact one, well inside that area, so the window can still be made smaller.
TEST(WindowFit, TheSmallestSizeIsBoundedByTheScreensFreeArea)
{
    const QMargins titleBar(0, MainWindow::titleBarRoom, 0, 0);
    const struct {
        QSize available;
        QMargins frame;
        QSize least;
    } cases[] = {
        {{1366, 736}, titleBar, MainWindow::minimumContentSize},  // 1366 × 768, a panel
        {{1920, 1050}, titleBar, MainWindow::minimumContentSize}, // 1920 × 1080, a panel
        {{960, 600}, titleBar, MainWindow::compactContentSize},   // 1440 × 900 at 1.5, in points
        {{960, 510}, {4, 30, 4, 4}, {760, 476}}, // 1920 × 1080 at 2, a panel, a thick frame
        {{1000, 2000}, {}, MainWindow::minimumContentSize}, // a tall screen stood on its side
        {{700, 2000}, {}, {700, MainWindow::minimumContentSize.height()}},
        {{1366, 600}, titleBar, {1000, 480}}, // a wide, short screen: only the height is compact
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available.width());
        EXPECT_EQ(MainWindow::minimumSizeOn(c.available, c.frame), c.least);
        EXPECT_LE(MainWindow::firstSize(c.available).height(),
                  std::max(c.available.height() - MainWindow::titleBarRoom, c.least.height()));
        EXPECT_GE(MainWindow::firstSize(c.available).width(), c.least.width());
    }
}

// On whatever screen the test runs on (the offscreen platform's own, or one a test run sets up
// as a laptop's, a large one or a scaled one): the window at its smallest size lies inside the
// screen's free area with its frame, and every page lays out in it without asking for more.
TEST(WindowFit, TheWindowAtItsSmallestFitsItsScreenOnEveryPage)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    const QScreen* screen = fit.window->windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    const QRect free = screen->availableGeometry();
    const QMargins frame = fit.window->windowHandle()->frameMargins();
    const QSize least = fit.window->minimumSize();
    SCOPED_TRACE(QStringLiteral("%1x%2 at %3")
                     .arg(free.width())
                     .arg(free.height())
                     .arg(screen->devicePixelRatio())
                     .toStdString());
    EXPECT_LE(least.width() + frame.left() + frame.right(), free.width());
    EXPECT_LE(least.height() + frame.top() + frame.bottom(), free.height());
    fit.window->resize(least);
    ASSERT_TRUE(spinUntil([&] { return fit.window->size() == least; }, 20000));
    for (const Section section : allSections()) {
        SCOPED_TRACE(std::string(rawValue(section)));
        fit.root().setSelection(section);
        spinUntil([] { return false; }, 200);
        EXPECT_EQ(fit.window->size(), least) << "the page asks for a larger window";
        const QRect framed = fit.window->frameGeometry();
        // Where on the screen is the window manager's choice; that it fits is the window's.
        EXPECT_LE(framed.width(), free.width());
        EXPECT_LE(framed.height(), free.height());
        EXPECT_TRUE(saveShot(fit.window->grab().toImage(),
                             QStringLiteral("fit-screen-%1x%2-%3.png")
                                 .arg(free.width())
                                 .arg(free.height())
                                 .arg(QString::fromUtf8(rawValue(section).data()))));
    }
}

// A window moved to another screen takes that screen's smallest size, and back again: a small
// screen beside a laptop's lowers it, the laptop's raises it to the full minimum. Runs where the
// test run sets up two screens side by side (screens/two.json); with one there is nowhere to go.
TEST(WindowFit, TheSmallestSizeFollowsTheWindowToAnotherScreen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen: nowhere to move the window to";
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    QWindow* handle = fit.window->windowHandle();
    // What the smallest size must be on `screen`, for the frame the window has there.
    const auto leastOn = [&](const QScreen* screen) {
        QMargins frame = handle->frameMargins();
        if (frame.isNull())
            frame = QMargins(0, MainWindow::titleBarRoom, 0, 0);
        return MainWindow::minimumSizeOn(screen->availableGeometry().size(), frame);
    };
    QScreen* const large =
        screens[0]->availableGeometry().height() >= screens[1]->availableGeometry().height()
            ? screens[0]
            : screens[1];
    QScreen* const small = large == screens[0] ? screens[1] : screens[0];
    ASSERT_LT(leastOn(small).height(), MainWindow::minimumContentSize.height())
        << "the second screen must be too short for the full minimum";
    ASSERT_EQ(leastOn(large), MainWindow::minimumContentSize);

    for (QScreen* target : {small, large, small}) {
        SCOPED_TRACE(target->name().toStdString());
        const QRect free = target->availableGeometry();
        fit.window->move(free.topLeft() + QPoint(20, 20));
        ASSERT_TRUE(spinUntil([&] { return handle->screen() == target; }, 20000))
            << "the window did not reach the screen";
        EXPECT_TRUE(spinUntil([&] { return fit.window->minimumSize() == leastOn(target); }, 20000))
            << fit.window->minimumSize().width() << "x" << fit.window->minimumSize().height();
        // At its smallest the window, frame and all, fits the screen it is on.
        fit.window->resize(fit.window->minimumSize());
        ASSERT_TRUE(
            spinUntil([&] { return fit.window->size() == fit.window->minimumSize(); }, 20000));
        const QMargins frame = handle->frameMargins();
        EXPECT_LE(fit.window->width() + frame.left() + frame.right(), free.width());
        EXPECT_LE(fit.window->height() + frame.top() + frame.bottom(), free.height());
    }
}

namespace {

SheetDialog* shownSheet(QWidget* window)
{
    for (auto* sheet : window->findChildren<SheetDialog*>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

// A sheet lies inside its screen's free area, and each of its buttons can be brought into it:
// where the sheet is too tall, its content scrolls inside it.
void expectInsideTheScreen(SheetDialog* sheet, const QString& name)
{
    SCOPED_TRACE(name.toStdString());
    const QRect free = sheet->screen()->availableGeometry();
    EXPECT_TRUE(spinUntil([&] { return free.contains(sheet->frameGeometry()); }, 20000))
        << sheet->frameGeometry().width() << "x" << sheet->frameGeometry().height() << "+"
        << sheet->frameGeometry().x() << "+" << sheet->frameGeometry().y() << " on " << free.width()
        << "x" << free.height();
    auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("sheet.scroll"));
    ASSERT_NE(scroll, nullptr);
    for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        scroll->ensureWidgetVisible(button, 0, 0);
        const QRect shown(button->mapTo(sheet, QPoint(0, 0)), button->size());
        EXPECT_TRUE(sheet->rect().contains(shown))
            << describeWidget(button).toStdString() << " at " << shown.y() << ".." << shown.bottom()
            << " in a sheet " << sheet->height() << " high";
    }
    // One scroll bar at most: content that scrolls on its own inside a sheet that scrolls too
    // shows two side by side.
    int bars = 0;
    for (QScrollBar* bar : sheet->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical && bar->isVisible())
            ++bars;
    EXPECT_LE(bars, 1);
    EXPECT_TRUE(saveShot(
        sheet->grab().toImage(),
        QStringLiteral("sheet-%1-%2x%3.png").arg(name).arg(free.width()).arg(free.height())));
}

} // namespace

// On whatever screen the test runs on (a laptop's, a large one, 1440 × 900 shown at 1.5): the
// window's sheets (the introduction, the palette, the disk speed test, sign-in) and a long
// cleanup review stay inside the screen's free area, scrolling inside where they must.
TEST(WindowFit, EverySheetStaysInsideTheScreensFreeArea)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    const struct {
        RootModal modal;
        const char* name;
    } modals[] = {{RootModal::onboarding(), "introduction"},
                  {RootModal::commandPalette(), "palette"},
                  {RootModal::diskSpeed(), "diskspeed"},
                  {RootModal::signIn(), "signin"}};
    for (const auto& m : modals) {
        fit.root().setModal(m.modal);
        if (!fit.root().modal())
            continue; // a sheet this build has no screen for
        ASSERT_TRUE(spinUntil([&] { return shownSheet(fit.window.get()) != nullptr; }, 20000))
            << m.name;
        expectInsideTheScreen(shownSheet(fit.window.get()), QString::fromLatin1(m.name));
        fit.root().setModal(std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return shownSheet(fit.window.get()) == nullptr; }, 20000));
    }

    std::vector<ScanItem> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(foundItem("item-" + std::to_string(i), 1000 + i));
    auto* review = new CleanupReviewSheet(
        fit.window.get(), items, QStringLiteral("Review safe cleanup"), [](const auto&) {});
    review->setAttribute(Qt::WA_DeleteOnClose);
    review->open();
    ASSERT_TRUE(spinUntil([&] { return review->isVisible(); }, 20000));
    expectInsideTheScreen(review, QStringLiteral("review"));
    review->reject();
}

// The orb at the first size on the screen the test runs on and at the smallest: it stands on
// the middle of the page column, its rim and the keyboard's ring around it whole inside the
// window, and every line of its caption inside the dock.
TEST(WindowFit, TheOrbStandsWholeOnThePageColumn)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    const QRect free = fit.window->windowHandle()->screen()->availableGeometry();
    ScanOrbDock* dock = fit.root().orbDock();
    ASSERT_NE(dock, nullptr);
    dock->setDisplay(RunPhase::idle().display(
        QStringLiteral("Storage, speed and the network are ready to check: three scans that each "
                       "take a minute, and a caption long enough to need three lines"),
        0));
    QWidget* window = fit.window.get();
    for (const QSize size : {MainWindow::firstSize(free.size()), fit.window->minimumSize(),
                             MainWindow::minimumContentSize}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        fit.window->resize(size);
        if (!spinUntil([&] { return fit.window->size() == size; }, 20000))
            continue; // larger than this screen holds
        const auto placed = [&] {
            const QRectF bezel = dock->orb()->orbRect().translated(
                QPointF(dock->orb()->mapTo(window, QPoint(0, 0))));
            // The rim, and the keyboard's ring drawn 6.5 outside it.
            const QRectF ring = bezel.adjusted(-6.5, -6.5, 6.5, 6.5);
            // The page's column, or the narrower one a page names for its content.
            QWidget* screen = fit.root().currentScreen();
            QWidget* column =
                OrbColumn::of(screen) != screen ? OrbColumn::of(screen) : fit.root().pageColumn();
            const double middle = column->mapTo(window, QPoint(0, 0)).x() + column->width() / 2.0;
            const QRect caption = dock->captionRect().toAlignedRect();
            return QRectF(window->rect()).contains(ring) &&
                   std::abs(bezel.center().x() - middle) <= 1 && caption.top() >= 0 &&
                   dock->rect().contains(caption);
        };
        EXPECT_TRUE(spinUntil(placed, 20000))
            << "orb at " << dock->orb()->mapTo(window, QPoint(0, 0)).x() << ","
            << dock->orb()->mapTo(window, QPoint(0, 0)).y() << " in a window " << window->width()
            << "x" << window->height() << ", caption from " << dock->captionRect().top();
        EXPECT_TRUE(saveShot(window->grab().toImage(), QStringLiteral("orb-%1x%2-on-%3x%4.png")
                                                           .arg(size.width())
                                                           .arg(size.height())
                                                           .arg(free.width())
                                                           .arg(free.height())));
    }
}

// On the overview the orb stands under the middle of the main column, the one with the page's
// title, not of the page with its side column; at each size the screen holds, in both palettes,
// the orb's whole frame and the dock lie inside the window.
TEST(WindowFit, OnTheOverviewTheOrbStandsUnderTheMainColumnAndInsideTheWindow)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    fit.root().setSelection(Section::halvorn);
    ScanOrbDock* dock = fit.root().orbDock();
    ASSERT_NE(dock, nullptr);
    QWidget* window = fit.window.get();
    for (const char* palette : {"dark", "light"}) {
        fit.theme->select(std::string_view(palette) == "dark" ? AppTheme::dark : AppTheme::light);
        for (const QSize size : {QSize(1366, 768), QSize(1400, 900), QSize(1920, 1080)}) {
            SCOPED_TRACE(QStringLiteral("%1 %2x%3")
                             .arg(QString::fromLatin1(palette))
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            const QRect free = fit.window->windowHandle()->screen()->availableGeometry();
            if (size.width() > free.width() || size.height() > free.height())
                continue; // larger than this screen holds
            fit.window->resize(size);
            if (!spinUntil([&] { return fit.window->size() == size; }, 20000))
                continue;
            QWidget* screen = fit.root().currentScreen();
            QWidget* header = screen->findChild<QWidget*>(QStringLiteral("pageHeader"));
            ASSERT_NE(header, nullptr);
            QWidget* main = OrbColumn::of(screen);
            ASSERT_TRUE(main->isAncestorOf(header));
            ASSERT_LT(main->width(), fit.root().pageColumn()->width());
            const auto placed = [&] {
                const QRect orb(dock->orb()->mapTo(window, QPoint(0, 0)), dock->orb()->size());
                const double middle = main->mapTo(window, QPoint(0, 0)).x() + main->width() / 2.0;
                const QRect dockFrame(dock->mapTo(window, QPoint(0, 0)), dock->size());
                return std::abs(orb.center().x() + 0.5 - middle) <= 1 &&
                       window->rect().contains(orb) && window->rect().contains(dockFrame);
            };
            EXPECT_TRUE(spinUntil(placed, 20000))
                << "orb at " << dock->orb()->mapTo(window, QPoint(0, 0)).x() << " under a column "
                << main->mapTo(window, QPoint(0, 0)).x() << "+" << main->width();
            EXPECT_TRUE(
                saveShot(window->grab().toImage(), QStringLiteral("overview-orb-%1-%2x%3.png")
                                                       .arg(QString::fromLatin1(palette))
                                                       .arg(size.width())
                                                       .arg(size.height())));
        }
    }
}

// The orb is drawn opaque over its own copy of the backdrop. On every page, in both palettes, at
// the first and the smallest size, the window shows under and around the orb what it shows with
// the orb drawn see-through over whatever lies beneath it: nothing of a page lies between the
// backdrop and the orb that the copy would leave out. (Motion is reduced so that the orb and the
// backdrop stand still between the two pictures.)
TEST(WindowFit, OnEveryPageTheOrbLooksAsIfDrawnOverWhatLiesBeneathIt)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    accessibility(fit.window.get()).setReduceMotionOverride(true);
    ScanOrbDock* dock = fit.root().orbDock();
    ASSERT_NE(dock, nullptr);
    QWidget* window = fit.window.get();
    ScanOrb* orb = dock->orb();
    const QRect free = window->windowHandle()->screen()->availableGeometry();
    const auto seen = [&] {
        return window->screen()
            ->grabWindow(window->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto seeThrough = [&] {
        const bool opaque = orb->testAttribute(Qt::WA_OpaquePaintEvent);
        orb->setAttribute(Qt::WA_OpaquePaintEvent, false);
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        orb->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        return image;
    };
    bool drawnOpaque = false;
    for (const QSize size : {MainWindow::firstSize(free.size()), window->minimumSize()}) {
        window->resize(size);
        if (!spinUntil([&] { return window->size() == size; }, 20000))
            continue; // larger than this screen holds
        for (const char* palette : {"dark", "light"}) {
            fit.theme->select(std::string_view(palette) == "dark" ? AppTheme::dark
                                                                  : AppTheme::light);
            for (const Section section : allSections()) {
                SCOPED_TRACE(QStringLiteral("%1 %2x%3 %4")
                                 .arg(QString::fromLatin1(palette))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(QString::fromUtf8(rawValue(section).data(),
                                                        static_cast<int>(rawValue(section).size())))
                                 .toStdString());
                fit.root().setSelection(section);
                if (!orb->isVisible())
                    continue;
                drawnOpaque = drawnOpaque || orb->testAttribute(Qt::WA_OpaquePaintEvent);
                const QRect area(orb->mapTo(window, QPoint(0, 0)), orb->size());
                int worst = 255;
                // A page lays itself out through posted events: waits for the window to settle.
                const bool same = spinUntil(
                    [&] {
                        worst = worstDifference(seen(), seeThrough(), area);
                        return worst <= 1;
                    },
                    10000);
                EXPECT_TRUE(same) << "differs by up to " << worst << " levels";
            }
        }
    }
    EXPECT_TRUE(drawnOpaque) << "the orb was never drawn over its copy of the backdrop";
}

// The sidebar at the first, the smallest and a maximised size on the screen the test runs on:
// its rows' view ends between two rows (a row is wholly in view or wholly out of it), a view
// that hides rows shows its scroll bar, and the account, the theme picker and the run's
// progress under the rows stand whole in sight. From the smallest size the application sets
// itself up, every section's row is in sight.
TEST(WindowFit, TheSidebarEndsBetweenRowsWithItsFooterInSight)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    QWidget* window = fit.window.get();
    const QRect free = window->windowHandle()->screen()->availableGeometry();
    SidebarColumn& sidebar = fit.root().sidebar();
    QScrollArea* rows = sidebar.rowsArea();
    ASSERT_NE(rows, nullptr);
    const QSize sizes[] = {MainWindow::firstSize(free.size()), window->minimumSize(),
                           free.size() - QSize(0, MainWindow::titleBarRoom)};
    for (const QSize size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2 on %3x%4")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(free.width())
                         .arg(free.height())
                         .toStdString());
        window->resize(size);
        if (!spinUntil([&] { return window->size() == size; }, 20000))
            continue; // larger than this screen holds
        const auto wrong = [&] {
            std::vector<std::string> found;
            const QRect view(rows->viewport()->mapTo(window, QPoint(0, 0)),
                             rows->viewport()->size());
            bool hidden = false;
            for (const Section section : allSections()) {
                QWidget* row = sidebar.item(section);
                const QRect own(row->mapTo(window, QPoint(0, 0)), row->size());
                if (!view.contains(own) && view.intersects(own))
                    found.push_back("cut by the view: " + std::string(rawValue(section)));
                hidden = hidden || !view.contains(own);
            }
            if (hidden && !rows->verticalScrollBar()->isVisible())
                found.push_back("rows hidden with no scroll bar to say so");
            // From the application's own smallest size up, all twelve stand in sight.
            if (hidden && size.height() >= MainWindow::minimumContentSize.height())
                found.push_back("a section out of sight at the smallest size or larger");
            std::vector<QWidget*> footer;
            for (const AppTheme theme : {AppTheme::light, AppTheme::dark})
                footer.push_back(sidebar.themeButton(theme));
            for (QWidget* w : footer)
                if (shownRect(w, window) != QRect(w->mapTo(window, QPoint(0, 0)), w->size()))
                    found.push_back("footer out of sight: " + describeWidget(w).toStdString());
            return found;
        };
        spinUntil([&] { return wrong().empty(); }, 20000);
        for (const std::string& problem : wrong())
            ADD_FAILURE() << problem;
        EXPECT_TRUE(saveShot(window->grab().toImage(), QStringLiteral("sidebar-%1x%2-on-%3x%4.png")
                                                           .arg(size.width())
                                                           .arg(size.height())
                                                           .arg(free.width())
                                                           .arg(free.height())));
    }
}

// Every page's first view, at the first, the smallest and a maximised size on the screen the
// test runs on: no word or control is cut by the bottom edge of the view it scrolls in (which
// is also where the orb's band begins).
TEST(WindowFit, EveryPagesFirstViewEndsBetweenLines)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    QWidget* window = fit.window.get();
    const QRect free = window->windowHandle()->screen()->availableGeometry();
    // Runs on the screens people have, as the test run sets them up (screens/*.json); the
    // offscreen platform's own square screen is none of them.
    if (free.size() == QSize(800, 800))
        GTEST_SKIP() << "the offscreen platform's own screen";
    const QSize sizes[] = {MainWindow::firstSize(free.size()), window->minimumSize(),
                           free.size() - QSize(0, MainWindow::titleBarRoom)};
    for (const QSize size : sizes) {
        window->resize(size);
        if (!spinUntil([&] { return window->size() == size; }, 20000))
            continue; // larger than this screen holds
        for (const Section section : allSections()) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3 on %4x%5")
                             .arg(QString::fromUtf8(rawValue(section).data()))
                             .arg(size.width())
                             .arg(size.height())
                             .arg(free.width())
                             .arg(free.height())
                             .toStdString());
            fit.root().setSelection(section);
            // A loaded machine can take seconds to lay a page out; a page that is right
            // returns at once.
            spinUntil([&] { return cutByAView(window).empty(); }, 20000);
            for (const std::string& cut : cutByAView(window))
                ADD_FAILURE() << "cut by the view's edge: " << cut;
        }
    }
}

// Every page at the first, the smallest and a maximised size: a view whose content fits shows
// the same picture however far the wheel turns, and a view that scrolls stops where its content
// and the clear band that ends it end, never in bare backdrop below them.
TEST(WindowFit, NoPageScrollsPastItsContent)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    QWidget* window = fit.window.get();
    const QRect free = window->windowHandle()->screen()->availableGeometry();
    if (free.size() == QSize(800, 800))
        GTEST_SKIP() << "the offscreen platform's own screen";
    const QSize sizes[] = {MainWindow::firstSize(free.size()), window->minimumSize(),
                           free.size() - QSize(0, MainWindow::titleBarRoom)};
    const auto turnWheel = [](QAbstractScrollArea* area) {
        QWidget* viewport = area->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        for (int notch = 0; notch < 8; ++notch) {
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
        }
        QCoreApplication::processEvents();
    };
    // The lowest bottom of what the content shows, in the viewport's coordinates.
    const auto lowestShown = [](QScrollArea* area) {
        int lowest = std::numeric_limits<int>::min();
        for (QWidget* w : area->widget()->findChildren<QWidget*>())
            if (w->isVisibleTo(area->widget()) && w->height() > 0)
                lowest = std::max(lowest, w->mapTo(area->viewport(), QPoint(0, w->height())).y());
        return lowest;
    };
    for (const QSize size : sizes) {
        window->resize(size);
        if (!spinUntil([&] { return window->size() == size; }, 20000))
            continue; // larger than this screen holds
        for (const Section section : allSections()) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3")
                             .arg(QString::fromUtf8(rawValue(section).data()))
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            fit.root().setSelection(section);
            spinUntil([&] { return cutByAView(window).empty(); }, 20000);
            for (auto* area : window->findChildren<WholeRowsScrollArea*>()) {
                if (!area->isVisible() || !area->widget() || area->window() != window)
                    continue;
                SCOPED_TRACE(describeWidget(area).toStdString());
                QScrollBar* bar = area->verticalScrollBar();
                if (!bar->isVisible()) {
                    const QPoint before = area->widget()->pos();
                    turnWheel(area);
                    EXPECT_EQ(bar->value(), 0) << "everything shows, yet the view scrolled";
                    EXPECT_EQ(area->widget()->pos(), before)
                        << "everything shows, yet the wheel moved the content";
                    continue;
                }
                bar->setValue(bar->maximum());
                QCoreApplication::processEvents();
                const auto* layout = area->widget()->layout();
                // The clear band that ends the content, and a few pixels of rounding on a scaled
                // screen.
                const int band = (layout ? layout->contentsMargins().bottom() : 0) + 3;
                EXPECT_GE(lowestShown(area) + band, area->viewport()->height())
                    << "scrolled to its end, the view shows backdrop below its content: "
                    << area->widget()->height() << " high in a view " << area->viewport()->height()
                    << " high, scrolled by " << bar->value();
                bar->setValue(0);
            }
        }
    }
}

TEST(WindowFit, TheSmallestWindowFitsALaptopScreenWithItsPanelAndTitleBar)
{
    // 1366 × 768, less a desktop panel and a title bar (44 points each, the taller of the
    // usual desktops').
    EXPECT_LE(MainWindow::minimumContentSize.width(), 1366 - 2 * 44);
    EXPECT_LE(MainWindow::minimumContentSize.height(), 768 - 2 * 44);
    EXPECT_GE(MainWindow::defaultSize.width(), MainWindow::minimumContentSize.width());
    EXPECT_GE(MainWindow::defaultSize.height(), MainWindow::minimumContentSize.height());
    // The first size fits the screen's free area under a title bar, down to the minimum.
    EXPECT_EQ(MainWindow::firstSize({1920, 1050}), MainWindow::defaultSize);
    EXPECT_EQ(MainWindow::firstSize({1366, 736}), QSize(1280, 736 - MainWindow::titleBarRoom));
    EXPECT_EQ(MainWindow::firstSize({800, 500}), QSize(800, 500 - MainWindow::titleBarRoom));

    FitWindow fit;
    fit.window->resize(MainWindow::minimumContentSize);
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    ASSERT_EQ(fit.window->size(), MainWindow::minimumContentSize);
    for (const Section section : allSections()) {
        fit.root().setSelection(section);
        QCoreApplication::processEvents();
        const QSize needed = fit.window->minimumSizeHint().expandedTo(fit.window->minimumSize());
        EXPECT_LE(needed.width(), MainWindow::minimumContentSize.width()) << rawValue(section);
        EXPECT_LE(needed.height(), MainWindow::minimumContentSize.height()) << rawValue(section);
        // The sidebar's rows and theme picker stand whole, not scrolled or squeezed.
        EXPECT_GE(fit.root().sidebar().height(), fit.root().sidebar().minimumSizeHint().height());
    }
}

// Every page at the smallest and the first size, in both palettes: words whole, nothing under
// the orb, and a picture of each.
TEST(WindowFit, EveryPageKeepsItsWordsWholeAndClearOfTheOrb)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    const struct {
        QSize size;
        const char* name;
    } sizes[] = {{MainWindow::minimumContentSize, "minimum"},
                 {MainWindow::defaultSize, "default"},
                 {wideSize, "wide"}};
    for (const auto& [size, sizeName] : sizes) {
        fit.window->resize(size);
        for (const AppTheme palette : {AppTheme::light, AppTheme::dark}) {
            fit.theme->select(palette);
            for (const Section section : allSections()) {
                SCOPED_TRACE(std::string(rawValue(section)) + " " + sizeName + " " +
                             std::string(info(palette).rawValue));
                fit.root().setSelection(section);
                spinUntil([] { return false; }, 200); // the page's first state and layout
                ASSERT_EQ(fit.window->size(), size) << "the page asks for a larger window";
                if (palette == AppTheme::light) // the palette changes colours, not sizes
                    expectWordsWholeAndClearOfTheOrb(fit.window.get(), fit.root());
                EXPECT_TRUE(saveShot(fit.window->grab().toImage(),
                                     QStringLiteral("fit-%1-%2-%3.png")
                                         .arg(QLatin1String(sizeName),
                                              QString::fromUtf8(rawValue(section).data()),
                                              QString::fromUtf8(info(palette).rawValue.data()))));
            }
        }
    }
}

// At the first size the overview shows its whole stage and its whole side column without
// scrolling.
TEST(WindowFit, TheOverviewShowsItsStageAndSideColumnWholeAtTheFirstSize)
{
    FitWindow fit;
    fit.window->resize(MainWindow::defaultSize);
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    fit.root().setSelection(Section::halvorn);
    spinUntil([] { return false; }, 200);
    QWidget* page = fit.root().currentScreen();
    auto* scroll = page->findChild<QAbstractScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const QRect viewport(scroll->viewport()->mapTo(fit.window.get(), QPoint(0, 0)),
                         scroll->viewport()->size());
    auto* side = page->findChild<QWidget*>(QStringLiteral("sideColumn"));
    ASSERT_NE(side, nullptr);
    for (QWidget* w : page->findChildren<QWidget*>()) {
        const bool shown =
            w->isVisible() && (qobject_cast<QAbstractButton*>(w) || qobject_cast<ThemedText*>(w) ||
                               qobject_cast<EmptyState*>(w));
        if (!shown)
            continue;
        const QRect r(w->mapTo(fit.window.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(viewport.contains(r)) << describeWidget(w).toStdString() << " needs scrolling";
    }
}

// On a laptop's screen (the first size under 1366 × 768, and a maximised window, whose orb stands
// higher) the overview's side column is taller than what the page shows above the orb: the page
// scrolls, its end lies above the orb, and every card, word and button of the column can be
// scrolled wholly into view, as moving the keyboard to it does.
TEST(WindowFit, TheOverviewsSideColumnIsReachableWholeOnALaptopScreen)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    fit.root().setSelection(Section::halvorn);
    QWidget* page = fit.root().currentScreen();
    auto* scroll = page->findChild<QScrollArea*>();
    auto* side = page->findChild<QWidget*>(QStringLiteral("sideColumn"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(side, nullptr);
    ASSERT_NE(fit.root().orbDock(), nullptr);
    const auto inWindow = [&](const QWidget* w) {
        return QRect(w->mapTo(fit.window.get(), QPoint(0, 0)), w->size());
    };
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "first size");
        if (maximised) {
            fit.window->setWindowState(Qt::WindowMaximized);
            ASSERT_TRUE(spinUntil([&] { return fit.window->isMaximized(); }, 20000));
        } else {
            fit.window->resize(MainWindow::firstSize({1366, 736}));
            ASSERT_TRUE(spinUntil(
                [&] {
                    return fit.window->size() == MainWindow::firstSize({1366, 736});
                },
                20000));
        }
        QScrollBar* bar = scroll->verticalScrollBar();
        const QWidget* dock = fit.root().orbDock();
        // Scrolled to its end once the page has laid out its feeds (and the band has followed
        // the orb), the column ends inside the view and the view above the orb.
        ASSERT_TRUE(spinUntil(
            [&] {
                bar->setValue(bar->maximum());
                return side->isVisible() && side->height() > 0 &&
                       inWindow(side).bottom() <= inWindow(scroll->viewport()).bottom() &&
                       inWindow(scroll->viewport()).bottom() < inWindow(dock).top();
            },
            20000))
            << "the column ends " << inWindow(side).bottom() - inWindow(scroll->viewport()).bottom()
            << " below the view, which ends "
            << inWindow(scroll->viewport()).bottom() - inWindow(dock).top() << " into the orb";
        EXPECT_TRUE(
            saveShot(fit.window->grab().toImage(),
                     QStringLiteral("fit-laptop-overview-end-%1.png")
                         .arg(maximised ? QStringLiteral("maximised") : QStringLiteral("first"))));
        for (QWidget* w : side->findChildren<QWidget*>()) {
            const bool shown =
                w->isVisible() && (qobject_cast<QAbstractButton*>(w) ||
                                   qobject_cast<ThemedText*>(w) || qobject_cast<EmptyState*>(w));
            if (!shown)
                continue;
            scroll->ensureWidgetVisible(w, 0, 0);
            EXPECT_TRUE(inWindow(scroll->viewport()).contains(inWindow(w)))
                << describeWidget(w).toStdString();
        }
        bar->setValue(0);
        fit.window->setWindowState(Qt::WindowNoState);
    }
}

// The overview's results (the tiles, the summary and score, the recommendations and the last
// activity) at the smallest and the first size.
TEST(WindowFit, TheOverviewsResultsKeepTheirWordsWhole)
{
    FitWindow fit;
    fit.window->resize(MainWindow::minimumContentSize);
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    fit.root().setSelection(Section::halvorn);
    auto* view = qobject_cast<HalvornView*>(fit.root().currentScreen());
    ASSERT_NE(view, nullptr);
    HalvornModel* model = view->model();
    model->setStoredDepth(ScanDepth::quick);
    fit.root().env().scanRun().activate();
    ASSERT_TRUE(spinUntil(
        [&] {
            return !model->isAnalyzing() && !fit.root().env().scanRun().isBusy() &&
                   model->hasResults();
        },
        60000));
    for (const QSize size : {MainWindow::minimumContentSize, MainWindow::defaultSize, wideSize}) {
        SCOPED_TRACE(size.width());
        fit.window->resize(size);
        expectWordsWholeAndClearOfTheOrb(fit.window.get(), fit.root());
        EXPECT_TRUE(saveShot(fit.window->grab().toImage(),
                             QStringLiteral("fit-results-%1.png").arg(size.width())));
    }
}

// A verdict's buttons at every width a page column gives it: side by side while they fit
// beside the picture, each in a row of its own where they don't, never cut by the card.
TEST(WindowFit, AVerdictsButtonsTakeANewRowRatherThanPassTheCardsEdge)
{
    for (int width = 420; width <= 1000; width += 20) {
        SCOPED_TRACE(width);
        auto* visual = new VerdictSparkline({}, QColor(Qt::blue), QString(), QString(),
                                            PageLayer::visualMedium);
        VerdictCard card(QStringLiteral("Measuring your connection\u2026"),
                         QStringLiteral("213 MB moved since your computer last restarted."),
                         VerdictAction{QStringLiteral("Pause live updates"), true, false, {}},
                         QStringLiteral("Show every detail"), {}, visual);
        card.resize(width, card.heightForWidth(width));
        card.show();
        QCoreApplication::sendPostedEvents();
        card.resize(width, card.heightForWidth(width));
        const std::vector<QAbstractButton*> buttons{card.primaryButton(), card.advancedButton()};
        for (QAbstractButton* button : buttons) {
            EXPECT_GE(button->width(), button->sizeHint().width())
                << describeWidget(button).toStdString();
            EXPECT_FALSE(cutByItsContainers(button, &card)) << describeWidget(button).toStdString();
            EXPECT_TRUE(
                card.rect().contains(QRect(button->mapTo(&card, QPoint(0, 0)), button->size())))
                << describeWidget(button).toStdString();
        }
        EXPECT_FALSE(buttons[0]->geometry().intersects(buttons[1]->geometry()));
    }
}

// Once a page's first results show, at the smallest size in both palettes: its verdict's
// buttons stand whole inside their card, and every category card can be scrolled into sight
// whole (none squeezed away under an empty strip the wheel cannot move).
TEST(WindowFit, EveryPagesFirstResultsStandWholeAtTheSmallestSize)
{
    FitWindow fit;
    fit.window->resize(MainWindow::minimumContentSize);
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    QWidget* window = fit.window.get();
    for (const Section section :
         {Section::network, Section::cleanup, Section::protection, Section::duskmap}) {
        SCOPED_TRACE(std::string(rawValue(section)));
        fit.root().setSelection(section);
        const auto verdict = [&]() -> VerdictCard* {
            for (auto* card : fit.root().currentScreen()->findChildren<VerdictCard*>())
                if (card->isVisible())
                    return card;
            return nullptr;
        };
        ASSERT_TRUE(spinUntil([&] { return verdict() != nullptr; }, 120000))
            << "the page's first results never showed";
        spinUntil([] { return false; }, 300); // its tiles and layout
        for (const AppTheme palette : {AppTheme::light, AppTheme::dark}) {
            fit.theme->select(palette);
            spinUntil([] { return false; }, 100);
            VerdictCard* card = verdict();
            ASSERT_NE(card, nullptr);
            for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
                if (!button->isVisible() || button->text().isEmpty())
                    continue;
                EXPECT_GE(button->width(), button->sizeHint().width())
                    << describeWidget(button).toStdString();
                EXPECT_FALSE(cutByItsContainers(button, window))
                    << describeWidget(button).toStdString() << " is cut by its card";
            }
            for (ChapterTile* tile : fit.root().currentScreen()->findChildren<ChapterTile*>()) {
                if (!tile->isVisibleTo(fit.root().currentScreen()))
                    continue;
                EXPECT_GE(tile->height(), tile->sizeHint().height())
                    << describeWidget(tile).toStdString() << " squeezed";
                for (QWidget* p = tile->parentWidget(); p; p = p->parentWidget())
                    if (auto* area = qobject_cast<QScrollArea*>(p)) {
                        area->ensureWidgetVisible(tile, 0, 0);
                        break;
                    }
                EXPECT_EQ(shownRect(tile, window),
                          QRect(tile->mapTo(window, QPoint(0, 0)), tile->size()))
                    << describeWidget(tile).toStdString() << " cannot be brought into sight";
            }
            EXPECT_TRUE(saveShot(window->grab().toImage(),
                                 QStringLiteral("fit-minimum-results-%1-%2.png")
                                     .arg(QString::fromUtf8(rawValue(section).data()),
                                          QString::fromUtf8(info(palette).rawValue.data()))));
            for (QScrollArea* area : window->findChildren<QScrollArea*>())
                area->verticalScrollBar()->setValue(0);
        }
    }
}

// The advanced layer of every page that has one, at the smallest size.
TEST(WindowFit, EveryAdvancedLayerKeepsItsWordsWholeAndClearOfTheOrb)
{
    FitWindow fit;
    fit.window->resize(MainWindow::minimumContentSize);
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    for (const Section section : allSections()) {
        SCOPED_TRACE(std::string(rawValue(section)));
        fit.root().setSelection(section);
        spinUntil([] { return false; }, 200);
        auto* toggle = fit.root().currentScreen()->findChild<PageModeToggle*>();
        if (!toggle)
            continue;
        toggle->segment(PageMode::advanced)->click();
        spinUntil([] { return false; }, 200);
        ASSERT_EQ(fit.window->size(), MainWindow::minimumContentSize);
        expectWordsWholeAndClearOfTheOrb(fit.window.get(), fit.root());
        EXPECT_TRUE(saveShot(fit.window->grab().toImage(),
                             QStringLiteral("fit-minimum-advanced-%1.png")
                                 .arg(QString::fromUtf8(rawValue(section).data()))));
        if (auto* back = fit.root().currentScreen()->findChild<PageModeToggle*>())
            back->segment(PageMode::simple)->click();
    }
}

// At a 15-point desktop font every page still fits a 1280-point window: its words wrap or
// reflow instead of widening the window or being cut, the verdict pictures show their whole
// value and the orb its whole label.
TEST(LargeText, EveryPageFitsA1280PointWindowAt15Points)
{
    const QFont desktop = QGuiApplication::font();
    QFont large = desktop;
    large.setPointSizeF(15);
    QGuiApplication::setFont(large);
    {
        FitWindow fit;
        const QSize size(1280, 780);
        fit.window->resize(size);
        fit.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
        for (const Section section : allSections()) {
            SCOPED_TRACE(std::string(rawValue(section)));
            fit.root().setSelection(section);
            spinUntil([] { return false; }, 200);
            EXPECT_LE(fit.window->minimumSizeHint().width(), size.width());
            EXPECT_EQ(fit.window->size(), size);
            expectWordsWholeAndClearOfTheOrb(fit.window.get(), fit.root());
            const QImage shot = fit.window->grab().toImage(); // paints every picture
            EXPECT_TRUE(saveShot(shot, QStringLiteral("large-fit-%1.png")
                                           .arg(QString::fromUtf8(rawValue(section).data()))));
            // (A picture scrolled out of the first view is painted once it is scrolled to.)
            for (auto* visual : fit.window->findChildren<VerdictVisual*>()) {
                if (visual->isVisible() && !shownRect(visual, fit.window.get()).isEmpty())
                    EXPECT_EQ(visual->shownValue(), visual->value());
            }
            ASSERT_NE(fit.root().orbDock(), nullptr);
            const QString label = fit.root().orbDock()->orb()->labelLines().join(u' ');
            EXPECT_FALSE(label.contains(QChar(0x2026))) << label.toStdString();
        }
    }
    QGuiApplication::setFont(desktop);
}

// Every scroll bar on every page and layer is the application's own thin bar: none is taken
// over by a style sheet, which would draw arrow boxes and brackets at the page's edge.
TEST(WindowFit, EveryScrollBarIsTheApplicationsOwn)
{
    ScrollBarStyle::installForApplication();
    {
        FitWindow fit;
        fit.window->resize(MainWindow::minimumContentSize);
        fit.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
        const auto expectOwnBars = [&] {
            for (QScrollBar* bar : fit.window->findChildren<QScrollBar*>()) {
                if (!bar->isVisible())
                    continue;
                QStyleOptionSlider option;
                option.initFrom(bar);
                option.orientation = bar->orientation();
                option.minimum = bar->minimum();
                option.maximum = bar->maximum();
                option.sliderPosition = bar->sliderPosition();
                option.sliderValue = bar->value();
                option.pageStep = bar->pageStep();
                option.singleStep = bar->singleStep();
                const QRect arrow = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                                 QStyle::SC_ScrollBarAddLine, bar);
                EXPECT_TRUE(arrow.isEmpty())
                    << describeWidget(bar->parentWidget()->parentWidget()).toStdString();
                EXPECT_EQ(bar->orientation() == Qt::Vertical ? bar->width() : bar->height(),
                          ScrollBarStyle::extent);
            }
        };
        for (const Section section : allSections()) {
            SCOPED_TRACE(std::string(rawValue(section)));
            fit.root().setSelection(section);
            spinUntil([] { return false; }, 200);
            expectOwnBars();
            if (auto* toggle = fit.root().currentScreen()->findChild<PageModeToggle*>()) {
                toggle->segment(PageMode::advanced)->click();
                spinUntil([] { return false; }, 200);
                expectOwnBars();
                // The advanced layer may have been built afresh while the events ran, its
                // toggle with it: the one to switch back is the one shown now.
                if (auto* shown = fit.root().currentScreen()->findChild<PageModeToggle*>())
                    shown->segment(PageMode::simple)->click();
            }
        }
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

namespace {

// The mean lightness of an image, 0 to 255.
double meanLightness(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            sum += qGray(rgb.pixel(x, y));
    return sum / std::max<qsizetype>(1, qsizetype(rgb.width()) * rgb.height());
}

// Whether every pixel of the image's outermost ring has the colour `edge`.
bool drawsEdge(const QImage& image, const QColor& edge)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const auto near = [&](int x, int y) {
        const QColor c = rgb.pixelColor(x, y);
        return std::abs(c.red() - edge.red()) <= 2 && std::abs(c.green() - edge.green()) <= 2 &&
               std::abs(c.blue() - edge.blue()) <= 2;
    };
    for (int x = 0; x < rgb.width(); ++x)
        if (!near(x, 0) || !near(x, rgb.height() - 1))
            return false;
    for (int y = 0; y < rgb.height(); ++y)
        if (!near(0, y) || !near(rgb.width() - 1, y))
            return false;
    return true;
}

} // namespace

// A sheet over a sheet (the question before the Trash over the review, a question over the disk
// speed test), in both palettes: the sheet beneath recedes under a shade while the one in front
// shows, the one in front draws its own edge all round, and the shade goes with it. The two,
// placed as the screen shows them, land in the build tree for a person to look at.
TEST(WindowFit, ASheetOverASheetShadesTheOneBeneathAndDrawsItsOwnEdge)
{
    FitWindow fit;
    fit.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fit.window.get()));
    std::vector<ScanItem> items;
    for (int i = 0; i < 6; ++i)
        items.push_back(foundItem("item-" + std::to_string(i), 1000 + i));

    for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
        fit.theme->select(theme);
        const QString palette = theme == AppTheme::dark ? QStringLiteral("dark") : "light";
        const QColor edge = fit.theme->currentColors().faint;
        SCOPED_TRACE(palette.toStdString());
        struct Pair {
            QString name;
            std::function<QPointer<SheetDialog>()> openBeneath;
            std::function<QPointer<SheetDialog>(SheetDialog*)> openFront;
            std::function<void(SheetDialog*)> closeBeneath;
        };
        std::vector<Pair> pairs;
        pairs.push_back(
            {QStringLiteral("diskspeed-question"),
             [&] {
                 fit.root().setModal(RootModal::diskSpeed());
                 spinUntil([&] { return shownSheet(fit.window.get()) != nullptr; }, 20000);
                 return QPointer<SheetDialog>(shownSheet(fit.window.get()));
             },
             [](SheetDialog* beneath) {
                 // The question the sheet asks before it stops a run, over the sheet's page.
                 ConfirmationSheet::Content content;
                 content.title = QStringLiteral("Stop the speed test?");
                 content.text = QStringLiteral("This test is still running.");
                 content.buttons = {
                     {QStringLiteral("Keep Testing"), ConfirmationSheet::Role::cancel, {}, {}},
                     {QStringLiteral("Stop and Close"), ConfirmationSheet::Role::action, {}, {}}};
                 QWidget* page = beneath->contentLayout()->itemAt(0)->widget();
                 auto* question = new ConfirmationSheet(page, std::move(content));
                 question->setAttribute(Qt::WA_DeleteOnClose);
                 question->open();
                 return QPointer<SheetDialog>(question);
             },
             [&](SheetDialog*) { fit.root().setModal(std::nullopt); }});
        {
            auto* review = new CleanupReviewSheet(
                fit.window.get(), items, QStringLiteral("Review safe cleanup"), [](const auto&) {});
            review->setAttribute(Qt::WA_DeleteOnClose);
            pairs.push_back({QStringLiteral("review-question"),
                             [review] {
                                 review->open();
                                 return QPointer<SheetDialog>(review);
                             },
                             [](SheetDialog* beneath) {
                                 auto* review = static_cast<CleanupReviewSheet*>(beneath);
                                 review->askToConfirm();
                                 return QPointer<SheetDialog>(review->alert());
                             },
                             [](SheetDialog* beneath) { beneath->reject(); }});
        }
        for (Pair& pair : pairs) {
            SCOPED_TRACE(pair.name.toStdString());
            const QPointer<SheetDialog> beneath = pair.openBeneath();
            ASSERT_TRUE(beneath);
            ASSERT_TRUE(spinUntil([&] { return beneath->isVisible(); }, 20000));
            EXPECT_TRUE(drawsEdge(beneath->grab().toImage(), edge)) << "a sheet's own edge";
            const double alone = meanLightness(beneath->grab().toImage());
            QPointer<SheetDialog> front = pair.openFront(beneath);
            ASSERT_TRUE(front);
            ASSERT_TRUE(spinUntil([&] { return front->isVisible(); }, 20000));
            const QImage frontShot = front->grab().toImage();
            EXPECT_TRUE(drawsEdge(frontShot, edge)) << "the sheet in front draws its edge";
            const QImage beneathShot = beneath->grab().toImage();
            EXPECT_LT(meanLightness(beneathShot), alone * 0.85) << "the sheet beneath recedes";

            // As the screen shows them: the one in front where it stands over the other.
            QImage both = beneathShot.convertToFormat(QImage::Format_ARGB32);
            {
                QPainter p(&both);
                p.drawImage(front->geometry().topLeft() - beneath->geometry().topLeft(), frontShot);
            }
            EXPECT_TRUE(saveShot(both, QStringLiteral("nested-%1-%2.png").arg(pair.name, palette)));

            front->reject();
            ASSERT_TRUE(spinUntil([&] { return !front || !front->isVisible(); }, 20000));
            EXPECT_TRUE(spinUntil(
                [&] { return std::abs(meanLightness(beneath->grab().toImage()) - alone) < 1; },
                20000))
                << "the shade goes with the sheet in front";
            pair.closeBeneath(beneath);
            ASSERT_TRUE(spinUntil([&] { return !beneath || !beneath->isVisible(); }, 20000));
        }
    }
}
