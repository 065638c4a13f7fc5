// One update of a keyed list of 2,000 rows with a shown list view laid out over it: a sample
// in which some rows move, some leave, some come and some show new figures, and the worst
// order change there is (every row reversed: 1,999 moves). The peer is what a list does
// without keys: the same rows told to the view as a reset, which keeps no current row,
// selection or place.

#include "OffscreenApp.h"

#include "core/base/KeyedRowsModel.h"

#include <QListView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace varnelle;

namespace {

constexpr int kRows = 2'000;

struct Row {
    std::string key;
    int figure = 0;

    bool operator==(const Row&) const = default;
};

QVariant shown(const Row& row, int role)
{
    if (role != Qt::DisplayRole)
        return {};
    return QString::fromStdString(row.key) + QStringLiteral(" ") + QString::number(row.figure);
}

class KeyedRows : public KeyedRowsModel<Row> {
public:
    using KeyedRowsModel::setRows;
    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* row = rowAt(index.row());
        return row ? shown(*row, role) : QVariant();
    }
};

class ResetRows : public QAbstractListModel {
public:
    void setRows(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return shown(m_rows.at(static_cast<std::size_t>(index.row())), role);
    }

private:
    std::vector<Row> m_rows;
};

std::vector<Row> firstRows()
{
    std::vector<Row> rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back({"app:" + std::to_string(i), i});
    return rows;
}

// The next sample: 20 rows move elsewhere, 10 leave, 10 come, 100 show new figures.
std::vector<Row> nextSample(std::vector<Row> rows)
{
    std::mt19937 random(2'000);
    const auto at = [&](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    for (int i = 0; i < 20; ++i) {
        const auto from = at(rows.size());
        auto row = rows[from];
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(from));
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at(rows.size())), row);
    }
    for (int i = 0; i < 10; ++i)
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at(rows.size())));
    for (int i = 0; i < 10; ++i)
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at(rows.size())),
                    Row{"new:" + std::to_string(i), i});
    for (int i = 0; i < 100; ++i)
        rows[at(rows.size())].figure += 1;
    return rows;
}

std::vector<Row> reversed(std::vector<Row> rows)
{
    std::reverse(rows.begin(), rows.end());
    return rows;
}

struct Shown {
    Shown()
    {
        view.resize(800, 600);
        view.setUniformItemSizes(true);
        view.show();
    }
    void lay()
    {
        view.doItemsLayout();
        QCoreApplication::processEvents();
    }
    QListView view;
};

// Times the change from the first rows to `next`, going back untimed between rounds.
template <class Model> void measure(benchmark::State& state, const std::vector<Row>& next)
{
    bench::offscreenApp();
    const auto first = firstRows();
    Shown shown;
    Model rows;
    shown.view.setModel(&rows);
    rows.setRows(first);
    shown.lay();
    for (auto _ : state) {
        rows.setRows(next);
        shown.lay();
        state.PauseTiming();
        rows.setRows(first);
        shown.lay();
        state.ResumeTiming();
    }
}

void BM_KeyedList_Sample(benchmark::State& state)
{
    measure<KeyedRows>(state, nextSample(firstRows()));
}

void BM_ResetList_Sample(benchmark::State& state)
{
    measure<ResetRows>(state, nextSample(firstRows()));
}

void BM_KeyedList_Reversed(benchmark::State& state)
{
    measure<KeyedRows>(state, reversed(firstRows()));
}

void BM_ResetList_Reversed(benchmark::State& state)
{
    measure<ResetRows>(state, reversed(firstRows()));
}

} // namespace

BENCHMARK(BM_KeyedList_Sample)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ResetList_Sample)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_KeyedList_Reversed)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ResetList_Reversed)->Unit(benchmark::kMillisecond)->Iterations(20);
