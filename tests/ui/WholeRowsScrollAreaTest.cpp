#include "ui/layout/WholeRowsScrollArea.h"

#include "ui/controls/EmptyState.h"

#include "common/TestSupport.h"
#include "ui/UiTestSupport.h"

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace varnelle;

namespace {

// Where the view ends: everything when it all fits or the edge cuts nothing; else at the top of
// what the edge would cut, and of what that top cuts in turn; a piece taller than a third of the
// view, or beside lines of another column the view shows whole, is cut as it must be.
TEST(WholeRowsScrollArea, TheViewEndsAboveWhatItsEdgeWouldCut)
{
    const std::vector<std::pair<int, int>> rows = {{12, 52}, {56, 96}, {100, 140}, {144, 184}};
    const std::vector<std::pair<int, int>> overlapping = {{90, 130}, {120, 160}, {100, 104}};
    const std::vector<std::pair<int, int>> nested = {{110, 130}, {120, 160}};
    const std::vector<std::pair<int, int>> picture = {{0, 300}, {10, 20}};
    // A button beside a tall picture (a verdict's ring and its "Show every detail").
    const std::vector<std::pair<int, int>> beside = {{20, 300}, {130, 170}};
    // A short label beside a taller button: one row, hidden with the button.
    const std::vector<std::pair<int, int>> label = {{60, 96}, {100, 140}, {105, 118}};
    // Two columns: a heading, a sentence and two rows of chips beside a card whose edge the
    // view would cut (the overview's stage beside its side column).
    const std::vector<std::pair<int, int>> columns = {{385, 425}, {433, 471}, {479, 508},
                                                      {516, 545}, {372, 385}, {397, 584}};
    const struct {
        const char* name;
        const std::vector<std::pair<int, int>>& pieces;
        int available, content, end;
    } cases[] = {
        {"all fit", rows, 300, 200, 300},
        {"exactly", rows, 200, 200, 200},
        {"through the fourth row", rows, 150, 200, 144},
        {"in a gap", rows, 142, 200, 142},
        {"through the third row", rows, 120, 200, 100},
        {"not one row fits", rows, 30, 200, 30},
        {"a top that cuts another", overlapping, 150, 400, 90},
        {"a top that cuts another, both within a third", nested, 155, 400, 110},
        {"a picture taller than a third", picture, 150, 400, 150},
        {"a button beside a tall picture", beside, 150, 400, 130},
        {"a short label beside a cut button", label, 120, 400, 100},
        {"a card cut beside whole lines of another column", columns, 563, 584, 563},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WholeRowsScrollArea::viewEnd(c.available, c.content, c.pieces), c.end);
    }
}

// In a window too short for its rows the area shows whole rows only, with its scroll bar; given
// the room, it shows them all without a bar.
TEST(WholeRowsScrollArea, ShowsWholeRowsAndItsScrollBarWhenRowsAreHidden)
{
    test::UiHarness ui(ThemeColors::dark(), {300, 230});
    auto* area = new WholeRowsScrollArea(ui.root.get());
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    std::vector<QWidget*> rows;
    for (int i = 0; i < 10; ++i) {
        auto* row = new QWidget(content);
        row->setFixedHeight(40);
        layout->addWidget(row);
        rows.push_back(row);
    }
    layout->addStretch(1);
    area->setWidget(content);
    area->setGeometry(0, 0, 300, 230);
    ui.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
    const auto cutRows = [&] {
        int cut = 0;
        const QRect view(area->viewport()->mapTo(ui.root.get(), QPoint()),
                         area->viewport()->size());
        for (QWidget* row : rows) {
            const QRect own(row->mapTo(ui.root.get(), QPoint()), row->size());
            cut += view.intersects(own) && !view.contains(own);
        }
        return cut;
    };
    EXPECT_TRUE(test::spinUntil([&] { return cutRows() == 0; }));
    EXPECT_EQ(area->viewport()->height(), 5 * 44); // under the fifth row, at the sixth's top
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());

    area->setGeometry(0, 0, 300, 500);
    EXPECT_TRUE(test::spinUntil([&] {
        return area->viewport()->height() == 500 && !area->verticalScrollBar()->isVisible();
    })) << area->viewport()->height();
}

// A placeholder draws its symbol, title and message itself: the view ends between those lines,
// not above the whole placeholder nor through one of its lines.
TEST(WholeRowsScrollArea, EndsBetweenThePlaceholdersOwnLines)
{
    test::UiHarness ui(ThemeColors::dark(), {320, 400});
    auto* area = new WholeRowsScrollArea(ui.root.get());
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QWidget(content);
    heading->setFixedHeight(40);
    layout->addWidget(heading);
    auto* placeholder = new EmptyState(
        {EmptyStateContent::Kind::info, QStringLiteral("History needs sign-in"),
         QStringLiteral("Varnelle keeps a history of your scans and cleanups once you sign in. "
                        "Everything else works without an account."),
         std::nullopt},
        content);
    // As tall as its lines ask at the view's width: the view can only show part of it.
    placeholder->setFixedHeight(placeholder->heightForWidth(320));
    layout->addWidget(placeholder);
    area->setWidget(content);
    ui.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
    const auto rows = [&] {
        std::vector<std::pair<int, int>> inContent;
        const int top = placeholder->mapTo(content, QPoint()).y();
        for (const auto& [t, b] : placeholder->drawnRows())
            inContent.emplace_back(top + t, top + b);
        return inContent;
    };
    area->setGeometry(0, 0, 320, 400);
    ASSERT_TRUE(test::spinUntil([&] { return rows().size() >= 4; })); // symbol, title, message
    const int whole = 40 + placeholder->height();
    int cutInside = 0;
    for (int height = whole - 4; height > whole - 60; height -= 3) {
        SCOPED_TRACE(height);
        area->setGeometry(0, 0, 320, height);
        const auto cuts = [&] {
            const int end = area->viewport()->height();
            const auto spans = rows();
            return std::count_if(spans.begin(), spans.end(),
                                 [&](auto r) { return r.first < end && end < r.second; });
        };
        EXPECT_TRUE(test::spinUntil([&] { return cuts() == 0; })) << area->viewport()->height();
        // The view ends within the placeholder, below its symbol: between its own lines.
        cutInside += area->viewport()->height() > rows().front().second;
    }
    EXPECT_GT(cutInside, 0);
}

} // namespace
