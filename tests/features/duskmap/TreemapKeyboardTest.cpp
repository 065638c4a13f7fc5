// The treemap without a mouse: arrows walk its tiles, Return opens a folder, a screen reader
// finds every tile with its name and size, and tile labels read on every tile colour.

#include "features/duskmap/TreemapView.h"
#include "ui/theme/ColorContrast.h"
#include "ui/theme/ThemeColors.h"
#include "ui/UiTestSupport.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace varnelle {
namespace {

// Files and folders come out alike here; the predicate handed to the view tells them apart, by
// name.
ScanItem tileItem(std::string name, std::int64_t bytes)
{
    return {.id = "/home/someone/" + name,
            .path = "/home/someone/" + name,
            .displayName = name,
            .bytes = bytes,
            .kind = ItemKind::other};
}

TEST(TreemapKeyboard, ArrowsWalkTheTilesReturnOpensAFolderAndEveryTileIsHeard)
{
    test::UiHarness ui(ThemeColors::dark(), {640, TreemapView::height});
    std::vector<ScanItem> items{tileItem("Movies", 40'000'000'000),
                                tileItem("Music", 20'000'000'000),
                                tileItem("Photos", 12'000'000'000), tileItem("notes.txt", 4'000)};
    std::vector<std::string> opened;
    // The root owns the view, so nothing here deletes it. The first callback says what may open;
    // the second only records the name, so the map stays as it is after an opening.
    auto* view = new TreemapView(
        items, [](const ScanItem& i) { return i.displayName != "notes.txt"; },
        [&](const ScanItem& i) { opened.push_back(i.displayName); }, ui.root.get());
    view->setGeometry(0, 0, 640, TreemapView::height);
    ui.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    // Taken once the window is up at its fixed size; the indices, rectangles and accessible
    // children below are compared with this one snapshot.
    const auto tiles = view->tiles();
    ASSERT_EQ(tiles.size(), 4u);

    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->hasFocus());
    ASSERT_EQ(view->currentTile(), std::optional<std::size_t>(0)) << "the largest tile first";
    // Every arrow goes to a tile whose centre lies that way, and a tile is reachable from any
    // other by arrows alone.
    std::set<std::size_t> reached{0};
    // Four rounds of seven keys make 28 presses. The extra right, right and down break up a plain
    // circle, which could keep to the same few tiles.
    for (int round = 0; round < 4; ++round)
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up,
                                  Qt::Key_Right, Qt::Key_Right, Qt::Key_Down}) {
            const std::size_t before = *view->currentTile();
            QTest::keyClick(view, key);
            const std::size_t after = *view->currentTile();
            reached.insert(after);
            // An arrow may leave the current tile where it is; there is then no direction to
            // check.
            if (after == before)
                continue;
            const QPointF d = tiles[after].rect.center() - tiles[before].rect.center();
            // Only the sign along the key's own axis counts: going right from a centre at x 100 to
            // one at x 300 gives d.x() = 200 and passes, whatever d.y() is. Widget y grows
            // downwards, so Key_Down needs a positive d.y().
            const bool ahead =
                (key == Qt::Key_Right && d.x() > 0) || (key == Qt::Key_Left && d.x() < 0) ||
                (key == Qt::Key_Down && d.y() > 0) || (key == Qt::Key_Up && d.y() < 0);
            EXPECT_TRUE(ahead) << "key " << key << " from " << before << " to " << after;
        }
    EXPECT_EQ(reached.size(), tiles.size());

    // Tiles run largest first, so End lands on the 4,000-byte file.
    QTest::keyClick(view, Qt::Key_End);
    ASSERT_EQ(tiles[*view->currentTile()].item.displayName, "notes.txt");
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(opened.empty()) << "a file does not open";
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{tiles[0].item.displayName});

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Disk usage treemap");
    ASSERT_EQ(list->childCount(), 4);
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* tile = list->child(i);
        ASSERT_NE(tile, nullptr);
        const auto& item = tiles[std::size_t(i)].item;
        // The second argument repeats the predicate given to the view, so the spoken name has to
        // agree with what the tile can do.
        EXPECT_EQ(tile->text(QAccessible::Name),
                  TreemapView::spokenLabel(item, item.displayName != "notes.txt"));
        EXPECT_EQ(tile->role(), QAccessible::ListItem);
        EXPECT_EQ(list->indexOfChild(tile), i);
        EXPECT_EQ(tile->parent(), list);
    }
    // Home left tile 0 current, and Return did not move it.
    EXPECT_EQ(list->focusChild(), list->child(0));
    // Pressed through the screen reader, a folder opens as by a click.
    QAccessibleActionInterface* press = list->child(1)->actionInterface();
    ASSERT_NE(press, nullptr);
    ASSERT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Tile 1 is pressed while tile 0 is current, so the action has to open its own tile. The last
    // name recorded so far is tile 0's, so a press that did nothing would fail the check.
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened.back(), tiles[1].item.displayName);
}

TEST(TreemapKeyboard, TileLabelsReadOnEveryTileColour)
{
    for (const ThemeColors* palette : {&ThemeColors::dark(), &ThemeColors::light()})
        for (std::size_t position = 0; position < 6; ++position) {
            const QColor fill = TreemapView::tileColor(position, *palette);
            // The label colour is picked from the fill alone, so each fill is checked against its
            // own label; 4.5 to 1 is the usual minimum contrast for body text.
            EXPECT_GE(contrastRatio(TreemapView::labelColor(fill), fill), 4.5)
                << (palette->isDark ? "dark " : "light ") << position;
        }
}

} // namespace
} // namespace varnelle
