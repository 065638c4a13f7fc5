#include "features/sectionscan/ScanItemListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace varnelle;

namespace {

ScanItem found(const std::string& id, std::int64_t bytes)
{
    ScanItem i;
    i.id = id;
    i.path = "/home/p/.cache/" + id;
    i.displayName = id;
    i.bytes = bytes;
    i.kind = ItemKind::cache;
    i.isRemovable = true;
    return i;
}

ScanCategory category(const std::string& id, std::vector<ScanItem> items)
{
    ScanCategory c;
    c.id = id;
    c.title = "Category " + id;
    c.items = std::move(items);
    return c;
}

std::vector<std::string> shown(const ScanItemListModel& rows)
{
    std::vector<std::string> out;
    for (int row = 0; row < rows.rowCount(); ++row)
        out.push_back(rows.index(row).data(ScanItemListModel::ItemIdRole).toString().toStdString());
    return out;
}

} // namespace

// Categories that come again (another filter or order) keep the rows that stay: a row a
// view holds follows its item, a header follows its category, nothing is reset, and only the
// rows whose item or category changed are drawn again, from the new categories.
TEST(ScanItemListModel, NewCategoriesKeepTheRowsThatStay)
{
    ScanItemListModel rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setCategories({category("a", {found("a1", 30), found("a2", 20), found("a3", 10)}),
                        category("b", {found("b1", 5)})});
    ASSERT_EQ(shown(rows), (std::vector<std::string>{"a", "a1", "a2", "a3", "b", "b1"}));
    const QPersistentModelIndex onA2(rows.index(2));
    const QPersistentModelIndex onA1(rows.index(1));
    const QPersistentModelIndex onB(rows.index(4));
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&rows, &QAbstractItemModel::layoutChanged);
    std::set<int> redrawn;
    QObject::connect(&rows, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         for (int row = first.row(); row <= last.row(); ++row)
                             redrawn.insert(row);
                     });

    // a1 is filtered out, a3 and a2 trade places, b1 grew.
    rows.setCategories(
        {category("a", {found("a3", 10), found("a2", 20)}), category("b", {found("b1", 7)})});
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"a", "a3", "a2", "b", "b1"}));
    EXPECT_EQ(onA2.row(), 2);
    EXPECT_FALSE(onA1.isValid());
    EXPECT_EQ(onB.row(), 3);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(layouts.size(), 0);
    // Both headers (their categories changed) and b1; not the items that only moved.
    EXPECT_EQ(redrawn, (std::set<int>{0, 3, 4}));
    ASSERT_TRUE(rows.item(4));
    EXPECT_EQ(rows.item(4)->bytes, 7) << "rows read the new categories";
    EXPECT_EQ(rows.category(2)->items.size(), 2u);
    EXPECT_EQ(rows.headerRow("b"), 3);
    EXPECT_FALSE(rows.headerRow("c"));
    EXPECT_EQ(rows.visibleOrder().size(), 3u);

    // The same item in two categories is a row in each.
    rows.setCategories({category("a", {found("x", 1)}), category("b", {found("x", 1)})});
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"a", "x", "b", "x"}));
}
