#include "features/duskmap/DuskmapView.h"
#include "features/duskmap/DuskmapModel.h"
#include "features/duskmap/DuskmapTestSupport.h"
#include "features/duskmap/TreemapView.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/controls/ChapterTile.h"
#include "ui/page/PageMode.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace varnelle {
namespace {

using test::DrillEngine;
using test::fileItem;
using test::folderItem;
using test::level;
using test::spinUntil;

void saveShot(QWidget& root, const QString& name, const ThemeColors& colors)
{
    QPalette pal = root.palette();
    pal.setColor(QPalette::Window, colors.bg);
    root.setPalette(pal);
    root.setAutoFillBackground(true);
    const QString dir = QStringLiteral(VARNELLE_DUSKMAP_SHOTS_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(root.grab().save(dir + QLatin1Char('/') + name));
}

void click(QWidget* widget, QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

class DuskmapViewTest : public ::testing::TestWithParam<bool> {
protected:
    DuskmapViewTest()
    {
        engine->script(Section::duskmap, [](auto&, std::stop_token) {
            return level(
                {folderItem("Movies", 48'000'000'000), folderItem("Library", 21'500'000'000),
                 folderItem("Music", 9'800'000'000), folderItem("Projects", 6'100'000'000),
                 folderItem("Downloads", 3'400'000'000), fileItem("backup.iso", 4'700'000'000),
                 folderItem("Pictures", 1'200'000'000), fileItem("notes.txt", 24'000)});
        });
        engine->folders["/home/p/Library"] =
            level({folderItem("Caches", 12'000'000'000, "/home/p/Library"),
                   folderItem("Mail", 6'000'000'000, "/home/p/Library"),
                   fileItem("index.db", 3'500'000'000, "/home/p/Library")});
        engine->folders["/home/p/Library/Caches"] =
            level({folderItem("Browser", 9'000'000'000, "/home/p/Library/Caches")});
        root.resize(1100, 1500);
        ThemeHost::install(&root, colors());
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new DuskmapView(env, &root);
        layout->addWidget(screen);
    }
    const ThemeColors& colors() const
    {
        return GetParam() ? ThemeColors::dark() : ThemeColors::light();
    }
    QString suffix() const
    {
        return GetParam() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    }

    std::shared_ptr<DrillEngine> engine = std::make_shared<DrillEngine>();
    AppEnvironment env{test::scriptedServices(engine)};
    QWidget root;
    DuskmapView* screen = nullptr;
};

TEST_P(DuskmapViewTest, DrillsFromTheMapAndWalksTheBreadcrumb)
{
    root.show();
    DuskmapModel& model = screen->model();
    ASSERT_TRUE(
        spinUntil([&] { return model.content().kind == DuskmapModel::Content::Kind::layer; }));
    spinUntil([] { return false; }, 100);
    saveShot(root, "duskmap-simple" + suffix(), colors());

    model.mode().setMode(PageMode::advanced);
    ASSERT_TRUE(spinUntil([&] { return screen->treemap() != nullptr; }));
    saveShot(root, "duskmap-advanced" + suffix(), colors());

    // Tiles: the largest first; only folders open. The map lays its tiles out again whenever
    // its size settles, so each click aims at where the tile is at that moment.
    ASSERT_TRUE(spinUntil([&] { return screen->treemap()->tiles().size() == 8u; }));
    EXPECT_EQ(screen->treemap()->tiles()[0].item.displayName, "Movies");
    const auto clickTile = [&](const std::string& name) {
        const auto tiles = screen->treemap()->tiles();
        const auto tile = std::find_if(tiles.begin(), tiles.end(),
                                       [&](const auto& t) { return t.item.displayName == name; });
        ASSERT_NE(tile, tiles.end()) << name;
        click(screen->treemap(), tile->rect.center());
    };
    clickTile("backup.iso");
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(model.loadingName());
    EXPECT_TRUE(model.stack().empty());
    clickTile("Library");
    ASSERT_TRUE(spinUntil([&] { return screen->breadcrumbButtons().size() == 2; }));
    saveShot(root, "duskmap-drilled" + suffix(), colors());

    const auto crumbs = screen->breadcrumbButtons();
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[1]->text(), "Library");
    crumbs[0]->click(); // Home
    EXPECT_TRUE(spinUntil([&] { return screen->breadcrumbButtons().size() == 1; }));
    EXPECT_TRUE(model.stack().empty());
}

// A crumb's own click rebuilds the breadcrumb it sits in: the crumb is still there when its
// click has run to its end, out of sight, and it goes once the event loop turns.
TEST_P(DuskmapViewTest, ACrumbOutlivesTheClickThatRebuildsItsBreadcrumb)
{
    root.show();
    DuskmapModel& model = screen->model();
    ASSERT_TRUE(
        spinUntil([&] { return model.content().kind == DuskmapModel::Content::Kind::layer; }));
    model.mode().setMode(PageMode::advanced);
    ASSERT_TRUE(spinUntil([&] { return screen->treemap() != nullptr; }));
    const auto tiles = screen->treemap()->tiles();
    const auto library = std::find_if(
        tiles.begin(), tiles.end(), [](const auto& t) { return t.item.displayName == "Library"; });
    ASSERT_NE(library, tiles.end());
    click(screen->treemap(), library->rect.center());
    ASSERT_TRUE(spinUntil([&] { return screen->breadcrumbButtons().size() == 2; }));

    QPointer<QAbstractButton> home(screen->breadcrumbButtons().front());
    bool rebuiltWhileAlive = false;
    // Connected after the screen's own: it runs only if the crumb outlived the rebuild.
    QObject::connect(home, &QAbstractButton::clicked, [&] {
        const auto now = screen->breadcrumbButtons();
        rebuiltWhileAlive = !home.isNull() && !home->isVisible() && model.stack().empty() &&
                            std::find(now.begin(), now.end(), home.data()) == now.end();
    });
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_TRUE(rebuiltWhileAlive);
    ASSERT_EQ(screen->breadcrumbButtons().size(), 1u);
    EXPECT_NE(screen->breadcrumbButtons().front(), home.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(home.isNull()) << "the old breadcrumb goes once its click has returned";
}

QAbstractButton* rowNamed(DuskmapView* screen, const QString& title)
{
    if (!screen->content())
        return nullptr;
    for (auto* b : screen->content()->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->accessibleName().startsWith(title + QLatin1Char(',')))
            return b;
    return nullptr;
}

// Opening a folder or a crumb by keyboard leaves the keyboard in the level now shown and
// says which folder that is; a layer switch made from inside the layer lands on the switch.
TEST_P(DuskmapViewTest, TheKeyboardFollowsTheLevelItOpens)
{
    root.show();
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    DuskmapModel& model = screen->model();
    ASSERT_TRUE(
        spinUntil([&] { return model.content().kind == DuskmapModel::Content::Kind::layer; }));
    const auto focusedName = [] {
        QWidget* w = QApplication::focusWidget();
        return w ? w->accessibleName() : QStringLiteral("(nothing)");
    };
    // What a reader speaks with the control the keyboard lands on.
    // What the window's live region says now (heard wherever the focus is).
    const auto heardWords = [&] {
        QWidget* region = readerLiveRegion(screen);
        QAccessibleInterface* i = region ? QAccessible::queryAccessibleInterface(region) : nullptr;
        return i ? i->text(QAccessible::Name) : QString();
    };

    // From the simple layer's "Show every detail" to the switch's now chosen segment.
    QAbstractButton* details = nullptr;
    for (auto* b : screen->content()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Show every detail") ||
            b->accessibleName() == QStringLiteral("Show every detail"))
            details = b;
    ASSERT_NE(details, nullptr);
    details->setFocus(Qt::TabFocusReason);
    details->click();
    ASSERT_TRUE(spinUntil([&] { return screen->treemap() != nullptr; }));
    EXPECT_TRUE(spinUntil([&] { return focusedName() == QStringLiteral("Advanced view"); }))
        << focusedName().toStdString();

    struct Step {
        const char* what;
        std::function<QAbstractButton*()> press;
        QString landsOn; // the start of the focused control's name
        QString heard;
    };
    const std::vector<Step> steps{
        {"a folder's row", [&] { return rowNamed(screen, QStringLiteral("Library")); },
         QStringLiteral("Caches,"), QStringLiteral("Showing Library")},
        {"a folder's row a level down", [&] { return rowNamed(screen, QStringLiteral("Caches")); },
         QStringLiteral("Browser,"), QStringLiteral("Showing Caches")},
        {"a crumb halfway back",
         [&] {
             const auto crumbs = screen->breadcrumbButtons();
             return crumbs.size() == 3 ? crumbs[1] : nullptr;
         },
         QStringLiteral("Library"), QStringLiteral("Showing Library")},
        {"the Home crumb", [&] { return screen->breadcrumbButtons().front(); },
         QStringLiteral("Movies,"), QStringLiteral("Showing Home")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (button = step.press()) != nullptr; }));
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_TRUE(spinUntil([&] { return focusedName().startsWith(step.landsOn); }))
            << "focus is on " << focusedName().toStdString();
        // The newest words end what the region says (a moment's older ones may stay in).
        EXPECT_TRUE(spinUntil([&] {
            return heardWords() == step.heard || heardWords().endsWith(" " + step.heard + ".");
        })) << heardWords().toStdString();
        // No control's description is changed to speak.
        EXPECT_FALSE(QApplication::focusWidget()->accessibleDescription().startsWith(
            QStringLiteral("Showing")));
    }
}

// Counts where the keyboard lands: each control that takes focus.
struct Landings : QObject {
    QStringList names;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType() &&
            !static_cast<QWidget*>(watched)->isWindow())
            names << static_cast<QWidget*>(watched)->accessibleName();
        return false;
    }
};

// Backspace and Alt+Left go up a level, as in a file manager, from the row or the map the
// keyboard is on, and the keyboard comes back to the folder just left. Opening a folder and
// going up each land the keyboard once, with no stop on the controls the old level took along.
TEST_P(DuskmapViewTest, BackspaceAndAltLeftGoUpAndTheKeyboardLandsOnce)
{
    root.show();
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    DuskmapModel& model = screen->model();
    ASSERT_TRUE(
        spinUntil([&] { return model.content().kind == DuskmapModel::Content::Kind::layer; }));
    model.mode().setMode(PageMode::advanced);
    ASSERT_TRUE(spinUntil([&] { return rowNamed(screen, QStringLiteral("Library")); }));
    const auto focusedName = [] {
        QWidget* w = QApplication::focusWidget();
        return w ? w->accessibleName() : QStringLiteral("(nothing)");
    };
    Landings landings;
    qApp->installEventFilter(&landings);

    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool fromMap;
    };
    for (const Case& c : {Case{"Backspace on a row", Qt::Key_Backspace, Qt::NoModifier, false},
                          Case{"Alt+Left on the map", Qt::Key_Left, Qt::AltModifier, true}}) {
        SCOPED_TRACE(c.what);
        QAbstractButton* library = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] { return (library = rowNamed(screen, QStringLiteral("Library"))) != nullptr; }));
        library->setFocus(Qt::TabFocusReason);
        landings.names.clear();
        QTest::keyClick(library, Qt::Key_Space);
        ASSERT_TRUE(spinUntil([&] { return focusedName().startsWith(QStringLiteral("Caches,")); }))
            << focusedName().toStdString();
        spinUntil([] { return false; }, 50);
        EXPECT_EQ(landings.names.size(), 1) << landings.names.join(" | ").toStdString();

        QWidget* from = c.fromMap ? static_cast<QWidget*>(screen->treemap())
                                  : rowNamed(screen, QStringLiteral("Caches"));
        ASSERT_NE(from, nullptr);
        from->setFocus(Qt::TabFocusReason);
        landings.names.clear();
        QTest::keyClick(from, c.key, c.modifiers);
        ASSERT_TRUE(spinUntil([&] { return model.stack().empty() && screen->treemap(); }));
        if (c.fromMap) {
            ASSERT_TRUE(spinUntil([&] {
                const auto tiles = screen->treemap()->tiles();
                const auto at = screen->treemap()->currentTile();
                return screen->treemap()->hasFocus() && at && *at < tiles.size() &&
                       tiles[*at].item.displayName == "Library";
            })) << focusedName().toStdString();
        } else {
            ASSERT_TRUE(spinUntil([&] {
                return focusedName().startsWith(QStringLiteral("Library,"));
            })) << focusedName().toStdString();
        }
        spinUntil([] { return false; }, 50);
        EXPECT_EQ(landings.names.size(), 1) << landings.names.join(" | ").toStdString();
    }

    // At Home there is nowhere further up: nothing changes and the keyboard stays.
    QWidget* here = QApplication::focusWidget();
    QTest::keyClick(here, Qt::Key_Backspace);
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(QApplication::focusWidget(), here);
    EXPECT_TRUE(model.stack().empty());
    qApp->removeEventFilter(&landings);
}

// A tile of the simple layer opens the advanced layer at its item, and the keyboard goes there
// with the eye: to the item's row for a folder, to its tile of the map for a file (whose row
// takes no focus), never to the layer switch the same press scrolled away.
TEST_P(DuskmapViewTest, ATileTakesTheKeyboardToTheItemItOpens)
{
    // Among the four largest items, which the simple layer shows as tiles: a folder and a file.
    engine->script(Section::duskmap, [](auto&, std::stop_token) {
        return level({folderItem("Movies", 48'000'000'000), fileItem("backup.iso", 30'000'000'000),
                      folderItem("Library", 21'500'000'000), folderItem("Music", 9'800'000'000),
                      folderItem("Projects", 6'100'000'000)});
    });
    root.show();
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    DuskmapModel& model = screen->model();
    ASSERT_TRUE(
        spinUntil([&] { return model.content().kind == DuskmapModel::Content::Kind::layer; }));
    for (const std::string name : {"Library", "backup.iso"}) {
        SCOPED_TRACE(name);
        model.mode().setMode(PageMode::simple);
        ChapterTile* tile = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (auto* t : screen->findChildren<ChapterTile*>())
                if (t->isVisible() && t->content().name == QString::fromStdString(name))
                    tile = t;
            return tile != nullptr;
        }));
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_Space);
        ASSERT_TRUE(spinUntil([&] { return screen->treemap() != nullptr; }));
        if (name == "Library") {
            EXPECT_TRUE(spinUntil([&] {
                QWidget* w = QApplication::focusWidget();
                return w && w->accessibleName().startsWith(QStringLiteral("Library,"));
            }));
        } else {
            EXPECT_TRUE(spinUntil([&] {
                const auto tiles = screen->treemap()->tiles();
                const auto at = screen->treemap()->currentTile();
                return screen->treemap()->hasFocus() && at && *at < tiles.size() &&
                       tiles[*at].item.displayName == name;
            }));
        }
    }
}

// The breadcrumb is heard as a path: where each crumb stands, and that it goes back up there.
TEST_P(DuskmapViewTest, TheBreadcrumbIsHeardAsThePathBackUp)
{
    root.show();
    DuskmapModel& model = screen->model();
    ASSERT_TRUE(
        spinUntil([&] { return model.content().kind == DuskmapModel::Content::Kind::layer; }));
    model.mode().setMode(PageMode::advanced);
    QAbstractButton* library = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (library = rowNamed(screen, QStringLiteral("Library"))); }));
    library->click();
    ASSERT_TRUE(spinUntil([&] { return screen->breadcrumbButtons().size() == 2; }));
    const auto crumbs = screen->breadcrumbButtons();
    EXPECT_EQ(crumbs[0]->accessibleName(), "Home");
    EXPECT_EQ(crumbs[0]->accessibleDescription(),
              "Folder path, level 1 of 2: goes back up to this folder");
    EXPECT_EQ(crumbs[1]->accessibleName(), "Library");
    EXPECT_EQ(crumbs[1]->accessibleDescription(),
              "Folder path, level 2 of 2: the folder shown now");
}

INSTANTIATE_TEST_SUITE_P(Palettes, DuskmapViewTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace varnelle
