#pragma once

#include "core/network/NetworkSnapshot.h"

#include <QAbstractListModel>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace varnelle {

// The rows of the network page's two lists, as item models a view draws with a delegate. Rows
// are keyed by what they show (an app by its group id, a process by its pid and start time):
// a refresh moves, inserts and removes rows rather than resetting the list, so the current
// row, a screen reader's place and the scroll position follow the app or process, never a
// position.
class NetworkKeyedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, AppIdRole, IsProcessRole };

    using QAbstractListModel::QAbstractListModel;

    // The row showing `key`, or none.
    std::optional<int> rowOfKey(const std::string& key) const;
    // A process's key: its pid and start time, so a reused pid is another row.
    static std::string processKey(const NetworkProcessUsage& process);

protected:
    // Brings `rows` to `next` through removals, one move of what stays and insertions, then
    // tells the views which rows now show something else: every row when `everyRowChanged`
    // (something all rows draw changed), else those whose content differs. `Row` has a `key`
    // member and compares equal when it shows the same.
    template <class Row>
    void applyRows(std::vector<Row>& rows, std::vector<Row> next, bool everyRowChanged);
    void indexKeys(const std::vector<std::string>& keys);

private:
    std::unordered_map<std::string, int> m_rowOfKey;
};

// One row of the By App list: an app, or one process of an expanded app under it.
struct NetworkAppListRow {
    std::string key; // "app:" + id, or "process:" + app id + ":" + pid and start time
    bool isProcess = false;
    NetworkAppUsage app; // for a process row, the app it belongs to
    std::optional<NetworkProcessUsage> process;
    bool isExpanded = false;
    bool isBusy = false;
    bool isSelected = false;
    // What became of the last stop asked for from this row, shown under it.
    std::optional<std::string> note;

    bool operator==(const NetworkAppListRow&) const = default;
};

class NetworkAppListModel : public NetworkKeyedListModel {
    Q_OBJECT
public:
    struct State {
        std::vector<NetworkAppUsage> apps; // the apps shown, in the order shown
        std::int64_t maxTotal = 1;         // the busiest app's total: the usage bars' scale
        bool canStop = false;              // stops and picks are offered
        std::set<std::string> expanded, selection;
        std::set<std::int32_t> terminating;
        std::map<std::string, std::string> notes; // by app id
    };

    using NetworkKeyedListModel::NetworkKeyedListModel;

    void setState(State state);
    const State& state() const { return m_state; }
    const NetworkAppListRow& row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    std::optional<int> rowOfApp(const std::string& appID) const;

    // What a screen reader hears for a row, and what its subtitle says.
    static QString spokenText(const NetworkAppListRow& row);
    static QString subtitle(const NetworkAppUsage& app);
    static bool subtitleIsLive(const NetworkAppUsage& app);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Setting an app row's check state (a screen reader's toggle) asks for it to be picked
    // or unpicked; the picks belong to the page's model, which answers pickRequested.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void pickRequested(const std::string& appID);

private:
    State m_state;
    std::vector<NetworkAppListRow> m_rows;
};

// One row of the Processes list.
struct NetworkProcessListRow {
    std::string key;
    NetworkProcessUsage process;
    bool isBusy = false;

    bool operator==(const NetworkProcessListRow&) const = default;
};

class NetworkProcessListModel : public NetworkKeyedListModel {
    Q_OBJECT
public:
    using NetworkKeyedListModel::NetworkKeyedListModel;

    // The processes in the order shown; `canStop`: stops are offered.
    void setProcesses(const std::vector<NetworkProcessUsage>& processes, bool canStop,
                      const std::set<std::int32_t>& terminating);
    bool canStop() const { return m_canStop; }
    const NetworkProcessListRow& row(int row) const
    {
        return m_rows.at(static_cast<std::size_t>(row));
    }
    std::vector<std::string> keys() const;

    static QString spokenText(const NetworkProcessUsage& process);
    // "pid 101 · 3 conn", and the rate while data moves.
    static QString detailText(const NetworkProcessUsage& process);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    bool m_canStop = false;
    std::vector<NetworkProcessListRow> m_rows;
};

template <class Row>
void NetworkKeyedListModel::applyRows(std::vector<Row>& rows, std::vector<Row> next,
                                      bool everyRowChanged)
{
    std::set<std::string> nextKeys;
    for (const auto& r : next)
        nextKeys.insert(r.key);
    // Rows whose app or process left go first.
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i)
        if (!nextKeys.count(rows[static_cast<std::size_t>(i)].key)) {
            beginRemoveRows({}, i, i);
            rows.erase(rows.begin() + i);
            endRemoveRows();
        }
    // What stays takes its new order in one move, carrying its persistent indexes along.
    std::set<std::string> kept;
    for (const auto& r : rows)
        kept.insert(r.key);
    std::vector<Row> reordered;
    for (const auto& r : next)
        if (kept.count(r.key))
            reordered.push_back(r);
    bool moved = false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        moved = moved || rows[i].key != reordered[i].key;
    if (moved) {
        emit layoutAboutToBeChanged();
        std::unordered_map<std::string, int> newRow;
        for (std::size_t i = 0; i < reordered.size(); ++i)
            newRow[reordered[i].key] = static_cast<int>(i);
        const auto from = persistentIndexList();
        QModelIndexList to;
        for (const auto& index : from) {
            const auto it = index.isValid() && index.row() < static_cast<int>(rows.size())
                                ? newRow.find(rows[static_cast<std::size_t>(index.row())].key)
                                : newRow.end();
            to.push_back(it == newRow.end() ? QModelIndex()
                                            : createIndex(it->second, index.column()));
        }
        rows = std::move(reordered);
        changePersistentIndexList(from, to);
        emit layoutChanged();
    }
    // Newcomers are inserted where they belong.
    for (std::size_t i = 0; i < next.size(); ++i)
        if (i >= rows.size() || rows[i].key != next[i].key) {
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), next[i]);
            endInsertRows();
        }
    // Each run of rows that show something new is repainted; a refresh that changed one app's
    // numbers repaints that row alone.
    std::vector<std::pair<int, int>> changed;
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (!everyRowChanged && rows[i] == next[i])
            continue;
        const auto row = static_cast<int>(i);
        if (!changed.empty() && changed.back().second == row - 1)
            changed.back().second = row;
        else
            changed.emplace_back(row, row);
    }
    rows = std::move(next);
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const auto& r : rows)
        keys.push_back(r.key);
    indexKeys(keys);
    for (const auto& [first, last] : changed)
        emit dataChanged(index(first), index(last));
}

} // namespace varnelle
