// The whole window by keyboard: Tab through every page of the real window and check that each
// stop says what it is, shows that it has focus, and comes in the window's reading order.

#include "core/base/WorkerPool.h"
#include "features/FeatureScreens.h"
#include "features/sectionscan/FoundItems.h"
#include "shell/ShellTestSupport.h"
#include "ui/UiTestSupport.h"

#include "shell/AppEnvironment.h"
#include "shell/MainWindow.h"
#include "shell/RootView.h"
#include "shell/ScreenFactories.h"
#include "shell/SidebarColumn.h"
#include "ui/controls/SidebarItem.h"
#include "ui/controls/ThemedButton.h"
#include "ui/page/PageMode.h"
#include "ui/scan/OrbDock.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QListView>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <set>

using namespace varnelle;
using test::foundCategory;
using test::foundItem;

namespace {

enum Part { sidebarSections, header, page, orb, footer };

Part partOf(RootView& root, const QWidget* w)
{
    if (root.orbDock() && (w == root.orbDock() || root.orbDock()->isAncestorOf(w)))
        return orb;
    if (root.sidebar().isAncestorOf(w)) {
        for (const Section s : allSections())
            if (const QWidget* item = root.sidebar().item(s); item == w || item->isAncestorOf(w))
                return sidebarSections;
        return footer;
    }
    const QWidget* content = root.pageScroller() ? root.pageScroller() : root.currentScreen();
    if (content && (content == w || content->isAncestorOf(w)))
        return page;
    return header;
}

int changedPixels(const QImage& a, const QImage& b, const QRect& area)
{
    const QRect r = area.intersected(a.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

QString describe(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") +
           w->accessibleName() + QStringLiteral("\" ") + w->objectName();
}

} // namespace

// Walks the window's Tab order once round from the first section and checks every stop.
void walkThePage(MainWindow& window, RootView& root)
{
    QWidget* first = root.sidebar().item(Section::halvorn);
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(first->hasFocus());

    // A live page may start or finish what its orb does while the walk goes round: the orb is
    // judged only when it held one state all the way.
    const auto* orbAtStart = root.orbDock()->findChild<QAbstractButton*>();
    const bool orbEnabledAtStart = orbAtStart && orbAtStart->isEnabled();

    std::vector<QWidget*> walked{first};
    for (int step = 0; step < 200; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (now == first)
            break;
        walked.push_back(now);
    }
    ASSERT_EQ(QApplication::focusWidget(), first) << "Tab comes back round to the start";

    int lastPart = sidebarSections;
    std::set<int> parts;
    for (QWidget* stop : walked) {
        SCOPED_TRACE(describe(stop).toStdString());
        EXPECT_FALSE(stop->inherits("QScrollArea")) << "a scroll area is a container, not a stop";
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(stop);
        ASSERT_NE(a11y, nullptr);
        EXPECT_FALSE(a11y->text(QAccessible::Name).trimmed().isEmpty()) << "named";
        EXPECT_NE(a11y->role(), QAccessible::Client) << "a role that says what it is";
        EXPECT_NE(a11y->role(), QAccessible::NoRole);

        const int part = partOf(root, stop);
        EXPECT_GE(part, lastPart) << "in reading order";
        lastPart = std::max(lastPart, part);
        parts.insert(part);

        // Focused by the keyboard, it looks different from unfocused. Unfocused means the focus
        // is on the farthest stop that takes it now: with no focus in the window at all, a live
        // orb that claims the default focus would take it back as its page updates.
        const QRect area(stop->mapTo(&window, QPoint(0, 0)), stop->size());
        const auto distance = [&](const QWidget* w) {
            const QPoint d =
                QRect(w->mapTo(&window, QPoint(0, 0)), w->size()).center() - area.center();
            return d.manhattanLength();
        };
        std::vector<QWidget*> others;
        for (QWidget* w : walked)
            if (w != stop)
                others.push_back(w);
        std::sort(others.begin(), others.end(),
                  [&](const QWidget* a, const QWidget* b) { return distance(a) > distance(b); });
        // A live page may change as the walk goes on: an orb whose scan ended with nothing to
        // do is switched off, and a switched-off control is no stop any more. One that still
        // takes the keyboard is focused again until it holds it once the events are through.
        QImage focused;
        for (int tries = 0; tries < 5 && focused.isNull(); ++tries) {
            if (!stop->isEnabled() || !stop->isVisibleTo(&window))
                break;
            stop->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            if (QApplication::focusWidget() == stop)
                focused = window.grab().toImage();
        }
        if (!stop->isEnabled() || !stop->isVisibleTo(&window))
            continue;
        ASSERT_FALSE(focused.isNull()) << "keeps the focus it is given";
        for (QWidget* w : others) {
            w->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            if (QApplication::focusWidget() == w)
                break;
        }
        ASSERT_NE(QApplication::focusWidget(), stop) << "the focus can move elsewhere";
        const QImage plain = window.grab().toImage();
        EXPECT_GT(changedPixels(focused, plain, area.adjusted(-5, -5, 5, 5)), 20)
            << "shows its focus";
    }
    for (const int part : {int(sidebarSections), int(header), int(footer)})
        EXPECT_TRUE(parts.count(part)) << "part " << part << " is reached";
    const auto* orbButton = root.orbDock()->findChild<QAbstractButton*>();
    ASSERT_NE(orbButton, nullptr);
    if (orbButton == orbAtStart && orbButton->isEnabled() == orbEnabledAtStart)
        EXPECT_EQ(parts.count(orb) == 1, orbButton->isEnabled()) << "the orb, while it acts";
}

TEST(KeyboardWalk, EveryStopOfEveryPageIsNamedVisibleAndInReadingOrder)
{
    ScreenFactories screens;
    registerFeatureScreens(screens);
    auto services = test::scriptedServices();
    services.defaults->setBool("varnelle.hasSeenOnboarding", true);
    MainWindow window(std::move(services), screens);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(1180, 860);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    RootView& root = *window.findChild<RootView*>();

    for (const Section section : allSections()) {
        SCOPED_TRACE(std::string(rawValue(section)));
        root.setSelection(section);
        test::spinUntil([] { return false; }, 150); // let the page settle its first state
        walkThePage(window, root);
    }
}

// A page with results, in both layers: its verdict, chips, list and buttons are stops too.
TEST(KeyboardWalk, APageWithResultsInBothLayers)
{
    ScreenFactories screens;
    registerFeatureScreens(screens);
    auto engine = std::make_shared<test::ShellEngine>();
    engine->script(Section::cleanup, [](const auto&, auto) {
        return std::vector<ScanCategory>{
            foundCategory("cleanup.userCaches",
                          {foundItem("thumbnails", 120'000'000), foundItem("pip", 640'000'000)},
                          Section::cleanup),
            foundCategory("cleanup.logs", {foundItem("xsession-errors", 28'000'000, ItemKind::log)},
                          Section::cleanup)};
    });
    auto services = test::scriptedServices(engine);
    services.defaults->setBool("varnelle.hasSeenOnboarding", true);
    MainWindow window(std::move(services), screens);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(1180, 860);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    RootView& root = *window.findChild<RootView*>();
    root.setSelection(Section::cleanup);
    ASSERT_TRUE(test::spinUntil([&] {
        return root.currentScreen()->findChild<PageModeToggle*>() &&
               !root.currentScreen()->findChildren<ThemedButton*>().isEmpty() &&
               engine->cleans == 0 && root.currentScreen()->findChild<QAbstractButton*>();
    }));
    test::spinUntil([] { return false; }, 300);
    for (const PageMode mode : {PageMode::simple, PageMode::advanced}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto* toggle = root.currentScreen()->findChild<PageModeToggle*>();
        ASSERT_NE(toggle, nullptr);
        toggle->segment(mode)->click();
        test::spinUntil([] { return false; }, 150);
        walkThePage(window, root);
    }
    EXPECT_NE(root.currentScreen()->findChild<QListView*>(), nullptr) << "the list was walked";
}

// Performance's advanced layer builds its filter row after the rest of the layer, above it:
// Tab reaches the row's chips before anything below them, as the eye does.
TEST(KeyboardWalk, PerformanceFiltersComeBeforeWhatTheyFilter)
{
    ScreenFactories screens;
    registerFeatureScreens(screens);
    auto services = test::scriptedServices();
    services.defaults->setBool("varnelle.hasSeenOnboarding", true);
    auto window = std::make_unique<MainWindow>(std::move(services), screens);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->resize(1180, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    RootView& root = *window->findChild<RootView*>();
    root.setSelection(Section::performance);
    PageModeToggle* toggle = nullptr;
    ASSERT_TRUE(test::spinUntil(
        [&] { return (toggle = root.currentScreen()->findChild<PageModeToggle*>()) != nullptr; }));
    toggle->segment(PageMode::advanced)->click();
    QWidget* filters = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        filters = root.currentScreen()->findChild<QWidget*>(
            QStringLiteral("varnelle.performance.filterRow"));
        return filters && filters->isVisible();
    }));
    test::spinUntil([] { return false; }, 150);
    // The page's stops below its header: the first is a chip of the filter row.
    std::vector<QWidget*> below;
    for (QWidget* w : root.tabStops()) {
        if (!root.currentScreen()->isAncestorOf(w))
            continue;
        bool inHeader = false;
        for (QWidget* p = w; p && p != root.currentScreen(); p = p->parentWidget())
            inHeader = inHeader || p->inherits("varnelle::SectionHeader");
        if (!inHeader)
            below.push_back(w);
    }
    ASSERT_GE(below.size(), 2u);
    EXPECT_TRUE(filters->isAncestorOf(below.front())) << describe(below.front()).toStdString();
    EXPECT_FALSE(filters->isAncestorOf(below.back())) << "the layer has more than its filters";

    // The page's sampling loop ends once it wakes after the window has gone (its wake-up is
    // queued, and a sample may be on the thread pool): let it, so no loop outlives the program.
    window.reset();
    EXPECT_TRUE(test::spinUntil([] {
        QCoreApplication::sendPostedEvents();
        return workerPool().activeThreadCount() == 0;
    }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// With a large desktop font (15 pt) every page still shows its buttons' words whole. The
// pictures land in the build tree for a person to look at.
TEST(LargeText, EveryPageKeepsItsButtonsWordsWholeAt15Points)
{
    const QFont desktop = QGuiApplication::font();
    QFont large = desktop;
    large.setPointSizeF(15);
    QGuiApplication::setFont(large);
    {
        ScreenFactories screens;
        registerFeatureScreens(screens);
        auto services = test::scriptedServices();
        services.defaults->setBool("varnelle.hasSeenOnboarding", true);
        MainWindow window(std::move(services), screens);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.resize(1280, 860);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        RootView& root = *window.findChild<RootView*>();
        for (const Section section : allSections()) {
            SCOPED_TRACE(std::string(rawValue(section)));
            root.setSelection(section);
            test::spinUntil([] { return false; }, 150);
            EXPECT_TRUE(test::saveShot(window.grab().toImage(),
                                       QStringLiteral("large-text-") +
                                           QString::fromUtf8(rawValue(section).data()) +
                                           QStringLiteral(".png")));
            for (auto* button : root.findChildren<ThemedButton*>()) {
                if (!button->isVisible())
                    continue;
                SCOPED_TRACE(button->text().toStdString());
                EXPECT_GE(button->width(), button->sizeHint().width()) << "words cut";
            }
        }
    }
    QGuiApplication::setFont(desktop);
}

// A window closed in the same turn as a change of section still holds the page it left,
// waiting to be deleted; that page (and the one shown) goes before the environment it reads.
// Under the sanitizers a page reading a deleted environment fails this test.
TEST(WindowTeardown, PagesGoBeforeTheEnvironmentTheyRead)
{
    ScreenFactories screens;
    registerFeatureScreens(screens);
    for (const Section shown : {Section::cleanup, Section::tools}) {
        auto services = test::scriptedServices();
        services.defaults->setBool("varnelle.hasSeenOnboarding", true);
        auto window = std::make_unique<MainWindow>(std::move(services), screens);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        RootView& root = *window->findChild<RootView*>();
        root.setSelection(Section::cleanup);
        root.setSelection(Section::protection); // cleanup now waits to be deleted
        root.setSelection(shown);
        window.reset();
    }
}
