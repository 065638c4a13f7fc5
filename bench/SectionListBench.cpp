// The advanced list of a section page with 100,000 found items: filling it, narrowing it to
// one kind and ordering it again, each time with a shown list view laid out over the rows.
// The peer is the stock Qt road for the same job: a QStandardItemModel of the same rows
// behind a QSortFilterProxyModel that filters by the kind's text and sorts by a column.

#include "OffscreenApp.h"

#include "features/sectionscan/InstalledAppList.h"
#include "features/sectionscan/ScanItemListModel.h"
#include "features/sectionscan/SectionResults.h"

#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <functional>

using namespace varnelle;

namespace {

constexpr int kItems = 100'000;
constexpr int kCategories = 8;
constexpr ItemKind kKinds[] = {ItemKind::cache, ItemKind::log, ItemKind::temp, ItemKind::devJunk};

const std::vector<ScanCategory>& result()
{
    static const std::vector<ScanCategory> categories = [] {
        std::vector<ScanCategory> out(kCategories);
        for (int c = 0; c < kCategories; ++c) {
            out[c].id = "c" + std::to_string(c);
            out[c].title = "Category " + std::to_string(c);
            out[c].items.reserve(kItems / kCategories);
        }
        std::uint64_t seed = 42;
        for (int i = 0; i < kItems; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            ScanItem item;
            item.id = "item-" + std::to_string(i);
            item.displayName = "file " + std::to_string(seed % 1'000'003) + ".bin";
            item.path = "/home/p/.cache/app/" + item.displayName;
            item.bytes = static_cast<std::int64_t>(seed >> 40);
            item.kind = kKinds[(seed >> 20) % 4];
            item.isRemovable = true;
            out[static_cast<std::size_t>(i % kCategories)].items.push_back(std::move(item));
        }
        return out;
    }();
    return categories;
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

void fillOurs(ScanItemListModel& rows, Shown& shown, const std::string& filter,
              const std::string& sort)
{
    rows.setCategories(SectionResults::filteredCategories(result(), filter, sort));
    shown.lay();
}

void BM_SectionList_Fill(benchmark::State& state)
{
    bench::offscreenApp();
    result();
    for (auto _ : state) {
        Shown shown;
        ScanItemListModel rows;
        shown.view.setModel(&rows);
        fillOurs(rows, shown, "all", "size");
        benchmark::DoNotOptimize(rows.rowCount());
    }
}

// Times a change from the full list ordered by size to `filter` and `sort`, going back
// untimed between rounds.
void measureChange(benchmark::State& state, const std::string& filter, const std::string& sort)
{
    bench::offscreenApp();
    Shown shown;
    ScanItemListModel rows;
    shown.view.setModel(&rows);
    fillOurs(rows, shown, "all", "size");
    for (auto _ : state) {
        fillOurs(rows, shown, filter, sort);
        state.PauseTiming();
        fillOurs(rows, shown, "all", "size");
        state.ResumeTiming();
    }
}

void BM_SectionList_Filter(benchmark::State& state)
{
    measureChange(state, "log", "size");
}

void BM_SectionList_Resort(benchmark::State& state)
{
    measureChange(state, "all", "name");
}

// The peer: one row per item, name, kind text and size as columns.
std::unique_ptr<QStandardItemModel> stockModel()
{
    auto model = std::make_unique<QStandardItemModel>(0, 3);
    for (const auto& c : result())
        for (const auto& i : c.items) {
            auto* size = new QStandardItem;
            size->setData(static_cast<qlonglong>(i.bytes), Qt::DisplayRole);
            model->appendRow({new QStandardItem(QString::fromStdString(i.displayName)),
                              new QStandardItem(QString::fromUtf8(rawValue(i.kind).data())), size});
        }
    return model;
}

void BM_StockList_Fill(benchmark::State& state)
{
    bench::offscreenApp();
    result();
    for (auto _ : state) {
        Shown shown;
        auto model = stockModel();
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(model.get());
        proxy.sort(2, Qt::DescendingOrder);
        shown.view.setModel(&proxy);
        shown.lay();
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}

// The same for the peer: `change` is timed, `back` restores the list untimed.
void measureStock(benchmark::State& state,
                  const std::function<void(QSortFilterProxyModel&)>& change,
                  const std::function<void(QSortFilterProxyModel&)>& back)
{
    bench::offscreenApp();
    Shown shown;
    auto model = stockModel();
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    proxy.setFilterKeyColumn(1);
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy.setSortLocaleAware(true);
    proxy.sort(2, Qt::DescendingOrder);
    shown.view.setModel(&proxy);
    shown.lay();
    for (auto _ : state) {
        change(proxy);
        shown.lay();
        state.PauseTiming();
        back(proxy);
        shown.lay();
        state.ResumeTiming();
    }
}

void BM_StockList_Filter(benchmark::State& state)
{
    measureStock(
        state, [](auto& proxy) { proxy.setFilterFixedString(QStringLiteral("log")); },
        [](auto& proxy) { proxy.setFilterFixedString(QString()); });
}

void BM_StockList_Resort(benchmark::State& state)
{
    measureStock(
        state, [](auto& proxy) { proxy.sort(0, Qt::AscendingOrder); },
        [](auto& proxy) { proxy.sort(2, Qt::DescendingOrder); });
}

// One keystroke in the biggest-apps card's search: 2,000 installed applications (a heavily
// used desktop) searched by name and update source with case and accents ignored, ordered
// largest first and cut to six. The peer: the same rows behind a QSortFilterProxyModel that
// matches a fixed string case-insensitively (accents not folded) over "name source", sorted
// by size, its first six rows read.
constexpr int kApps = 2'000;
const char* const kSources[] = {"Updates with the system's packages", "Updates through Flathub",
                                "Updates through the Snap Store", "Update source unknown"};

const std::vector<ScanItem>& installedApps()
{
    static const std::vector<ScanItem> apps = [] {
        std::vector<ScanItem> out;
        for (int n = 0; n < kApps; ++n) {
            ScanItem i;
            i.id = "app" + std::to_string(n);
            i.displayName = (n % 97 == 0 ? "Caf\u00e9 Notes " : "Application ") + std::to_string(n);
            i.path = "/usr/share/applications/" + i.id + ".desktop";
            i.detail = kSources[n % 4];
            i.bytes = (n * 7919) % 900'000'000;
            i.kind = ItemKind::application;
            out.push_back(std::move(i));
        }
        return out;
    }();
    return apps;
}

void BM_AppSearch_Keystroke(benchmark::State& state)
{
    installedApps();
    for (auto _ : state) {
        auto top = InstalledAppList::topApps(installedApps(), QStringLiteral("cafe"),
                                             InstalledAppList::simpleTopCount);
        benchmark::DoNotOptimize(top.data());
    }
}

void BM_StockAppSearch_Keystroke(benchmark::State& state)
{
    bench::offscreenApp();
    QStandardItemModel model(0, 2);
    for (const auto& i : installedApps()) {
        auto* size = new QStandardItem;
        size->setData(static_cast<qlonglong>(i.bytes), Qt::DisplayRole);
        model.appendRow(
            {new QStandardItem(QString::fromStdString(i.displayName + " " + *i.detail)), size});
    }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterKeyColumn(0);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.sort(1, Qt::DescendingOrder);
    for (auto _ : state) {
        proxy.setFilterFixedString(QStringLiteral("caf\u00e9"));
        for (int row = 0; row < std::min(proxy.rowCount(), 6); ++row)
            benchmark::DoNotOptimize(proxy.index(row, 0).data());
        state.PauseTiming();
        proxy.setFilterFixedString(QString());
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_SectionList_Fill)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StockList_Fill)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SectionList_Filter)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StockList_Filter)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SectionList_Resort)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StockList_Resort)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AppSearch_Keystroke)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_StockAppSearch_Keystroke)->Unit(benchmark::kMillisecond)->Iterations(50);
