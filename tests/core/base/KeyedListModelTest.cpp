#include "core/base/KeyedRowsModel.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace varnelle;

namespace {

struct Row {
    std::string key;
    int shows = 0;

    bool operator==(const Row&) const = default;
};

// The smallest keyed list: a row says its key and what it shows.
class Rows : public KeyedRowsModel<Row> {
public:
    using KeyedRowsModel::KeyedRowsModel;
    using KeyedRowsModel::setRows;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        const auto* row = rowAt(index.row());
        if (!row || role != Qt::DisplayRole)
            return {};
        return QString::fromStdString(row->key + "=" + std::to_string(row->shows));
    }
};

std::vector<Row> rowsOf(const std::string& keys, int shows = 0)
{
    std::vector<Row> rows;
    for (const char key : keys)
        rows.push_back({std::string(1, key), shows});
    return rows;
}

QStringList shownBy(const QAbstractItemModel& model)
{
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.index(row, 0).data().toString();
    return shown;
}

// What a view knows of the list: only what the signals told it. Each step is applied to a copy
// of the rows as the view last saw them, and after each step that copy must match what the
// model shows then, so a step that leaves the model and its signals apart is caught where it
// happens, and a row whose contents changed without a redraw is caught at the end.
class Watcher {
public:
    explicit Watcher(Rows& model) : m_model(model), m_seen(shownBy(model))
    {
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             ++removals;
                             m_seen.remove(first, last - first + 1);
                             check("a removal");
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             ++insertions;
                             for (int row = first; row <= last; ++row)
                                 m_seen.insert(row, m_model.index(row, 0).data().toString());
                             check("an insertion");
                         });
        QObject::connect(
            &model, &QAbstractItemModel::rowsMoved,
            [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                ++moves;
                const auto moved = m_seen.mid(first, last - first + 1);
                m_seen.remove(first, last - first + 1);
                const int at =
                    destination > last ? destination - static_cast<int>(moved.size()) : destination;
                for (int i = 0; i < moved.size(); ++i)
                    m_seen.insert(at + i, moved[i]);
                check("a move");
            });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& first, const QModelIndex& last) {
                             redrawn.emplace_back(first.row(), last.row());
                             for (int row = first.row(); row <= last.row(); ++row)
                                 m_seen[row] = m_model.index(row, 0).data().toString();
                         });
        for (const auto signal :
             {&QAbstractItemModel::modelReset, &QAbstractItemModel::modelAboutToBeReset})
            QObject::connect(&model, signal, [this] { ++wholesale; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { ++wholesale; });
    }

    // What the view shows now is what the model shows.
    void check(const char* step) { EXPECT_EQ(m_seen, shownBy(m_model)) << "after " << step; }
    void reset()
    {
        removals = insertions = moves = wholesale = 0;
        redrawn.clear();
    }

    int removals = 0, insertions = 0, moves = 0, wholesale = 0;
    std::vector<std::pair<int, int>> redrawn;

private:
    Rows& m_model;
    QStringList m_seen;
};

// Persistent indexes on every row before an update, and where each must be after it: the k-th
// row with a key follows the k-th row with that key, or becomes invalid when there is none.
class Followed {
public:
    Followed(const Rows& model, const std::vector<Row>& next)
    {
        std::map<std::string, std::vector<int>> places;
        for (std::size_t i = 0; i < next.size(); ++i)
            places[next[i].key].push_back(static_cast<int>(i));
        std::map<std::string, std::size_t> seen;
        for (int row = 0; row < model.rowCount(); ++row) {
            const auto& key = model.rows()[static_cast<std::size_t>(row)].key;
            const auto& at = places[key];
            const auto k = seen[key]++;
            m_indexes.emplace_back(model.index(row, 0));
            m_expected.push_back(k < at.size() ? at[k] : -1);
        }
    }
    void check() const
    {
        for (std::size_t i = 0; i < m_indexes.size(); ++i) {
            if (m_expected[i] < 0)
                EXPECT_FALSE(m_indexes[i].isValid()) << "row " << i << " left the list";
            else
                EXPECT_EQ(m_indexes[i].row(), m_expected[i]) << "row " << i << " before";
        }
    }

private:
    std::vector<QPersistentModelIndex> m_indexes;
    std::vector<int> m_expected;
};

} // namespace

// Each kind of change reaches the views as few ranged steps as it can, never as a reset or a
// layout change; at every step the model shows what the steps so far say; every row's
// persistent index follows its row; and only the rows that stay and show something new are
// redrawn, each on its own.
TEST(KeyedListModel, EachChangeIsToldInFewRangedStepsThatPersistentIndexesFollow)
{
    struct Case {
        const char* what;
        std::string before, after;
        std::string changed; // keys whose contents change
        int removals, moves, insertions;
        std::vector<std::pair<int, int>> redrawn;
    } cases[] = {
        {"nothing to nothing", "", "", "", 0, 0, 0, {}},
        {"the first rows", "", "abc", "", 0, 0, 1, {}},
        {"every row leaves", "abc", "", "", 1, 0, 0, {}},
        {"nothing new", "abcd", "abcd", "", 0, 0, 0, {}},
        {"one row's contents", "abcd", "abcd", "b", 0, 0, 0, {{1, 1}}},
        {"rows side by side change", "abcdef", "abcdef", "bcf", 0, 0, 0, {{1, 1}, {2, 2}, {5, 5}}},
        {"a run leaves", "abcde", "ae", "", 1, 0, 0, {}},
        {"rows apart leave", "abcde", "bd", "", 3, 0, 0, {}},
        {"runs come in", "ab", "axybz", "", 0, 0, 2, {}},
        {"every row is another", "abc", "xyz", "", 1, 0, 1, {}},
        {"the last row goes first", "abcde", "eabcd", "", 0, 1, 0, {}},
        {"the first row goes last", "abcde", "bcdea", "", 0, 1, 0, {}},
        {"a run moves as one", "abcdef", "defabc", "", 0, 1, 0, {}},
        {"two rows trade places", "abcde", "adcbe", "", 0, 2, 0, {}},
        {"reversed", "abcde", "edcba", "", 0, 4, 0, {}},
        {"pairs swap", "abcd", "badc", "", 0, 2, 0, {}},
        {"a moved row shows something new", "abc", "cab", "c", 0, 1, 0, {{0, 0}}},
        {"everything at once", "abcdefg", "gxcazy", "ac", 2, 2, 2, {{2, 2}, {3, 3}}},
        {"repeated keys", "aab", "baaa", "", 0, 1, 1, {}},
        {"a repeat leaves", "abab", "ab", "", 1, 0, 0, {}},
        {"all alike", "aaaa", "aa", "", 1, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rows model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rowsOf(c.before));
        Watcher watcher(model);
        auto next = rowsOf(c.after);
        for (auto& row : next)
            if (c.changed.find(row.key) != std::string::npos)
                row.shows = 1;
        const Followed followed(model, next);
        model.setRows(next);

        watcher.check("the update");
        followed.check();
        EXPECT_EQ(model.rows(), next);
        EXPECT_EQ(watcher.wholesale, 0) << "no reset and no layout change";
        EXPECT_EQ(watcher.removals, c.removals);
        EXPECT_EQ(watcher.moves, c.moves);
        EXPECT_EQ(watcher.insertions, c.insertions);
        EXPECT_EQ(watcher.redrawn, c.redrawn);
    }
}

// Many random updates, with keys that repeat, rows that come, go, move and change: whatever the
// change, the views end where the model is, and persistent indexes follow their rows.
TEST(KeyedListModel, RandomUpdatesKeepViewsAndPersistentIndexesRight)
{
    Rows model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Watcher watcher(model);
    std::mt19937 random(59);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int size = std::uniform_int_distribution<int>(0, 40)(random);
        const int alphabet = std::uniform_int_distribution<int>(1, 60)(random);
        std::vector<Row> next;
        for (int i = 0; i < size; ++i)
            next.push_back(
                {"k" + std::to_string(std::uniform_int_distribution<int>(0, alphabet - 1)(random)),
                 std::uniform_int_distribution<int>(0, 3)(random)});
        const Followed followed(model, next);
        watcher.reset();
        model.setRows(next);
        watcher.check("the update");
        followed.check();
        ASSERT_EQ(model.rows(), next);
        ASSERT_EQ(watcher.wholesale, 0);
        for (std::size_t i = 0; i < next.size(); ++i)
            ASSERT_EQ(model.rowOfKey(next[i].key),
                      std::find_if(next.begin(), next.end(),
                                   [&](const Row& r) { return r.key == next[i].key; }) -
                          next.begin())
                << "a repeated key finds its first row";
    }
}

// A selection and a current row are persistent indexes: an update that keeps their rows keeps
// them on those rows, however the rest of the list changes around them.
TEST(KeyedListModel, SelectionAndCurrentRowStayOnTheirRows)
{
    Rows model;
    QItemSelectionModel selection(&model);
    model.setRows(rowsOf("abcdefgh"));
    selection.setCurrentIndex(model.index(*model.rowOfKey("c"), 0), QItemSelectionModel::NoUpdate);
    for (const char* key : {"b", "d", "g"})
        selection.select(model.index(*model.rowOfKey(key), 0), QItemSelectionModel::Select);
    int currentChanges = 0;
    QObject::connect(&selection, &QItemSelectionModel::currentChanged, [&] { ++currentChanges; });

    // Rows leave around them, newcomers arrive, the picked rows trade places, and one of them
    // shows something new.
    auto next = rowsOf("xgyhcdeb");
    next[1].shows = 7;
    model.setRows(next);

    EXPECT_EQ(selection.currentIndex().data().toString(), "c=0");
    QStringList picked;
    for (const auto& index : selection.selectedIndexes())
        picked << index.data().toString();
    picked.sort();
    EXPECT_EQ(picked, (QStringList{"b=0", "d=0", "g=7"}));
    EXPECT_EQ(currentChanges, 0) << "the current row never left its row";
}

// Every row is redrawn when something all rows draw changed, even when no row did.
TEST(KeyedListModel, AnUpdateCanRedrawEveryRow)
{
    Rows model;
    model.setRows(rowsOf("abc"));
    Watcher watcher(model);
    model.setRows(rowsOf("cab"), Redraw::everyRow);
    EXPECT_EQ(watcher.redrawn, (std::vector<std::pair<int, int>>{{0, 2}}));
    model.setRows({}, Redraw::everyRow);
    EXPECT_EQ(watcher.redrawn.size(), 1u) << "no rows, nothing to redraw";
    EXPECT_EQ(rowKey("app", "firefox"), "app:firefox");
}
