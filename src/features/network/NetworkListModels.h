#pragma once

#include "core/base/KeyedRowsModel.h"
#include "core/network/NetworkSnapshot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnelle {

// What both lists of the network page share: their rows keyed by what they show (an app by its
// group id, a process by its pid and start time), so a refresh moves, inserts and removes rows
// rather than resetting the list, and the current row, a screen reader's place and the scroll
// position follow the app or process, never a position; and the roles their rows answer.
class NetworkKeyedListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, AppIdRole, IsProcessRole };

    using KeyedListModel::KeyedListModel;

    // A process's id in a row key: its pid and start time, so a reused pid is another row.
    static std::string processKey(const NetworkProcessUsage& process);
};

// One row of the By App list: an app, or one process of an expanded app under it.
struct NetworkAppListRow {
    std::string key; // "app:<id>", or "process:<app id>:<pid>@<start>"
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

class NetworkAppListModel : public KeyedRowsModel<NetworkAppListRow, NetworkKeyedListModel> {
    Q_OBJECT
public:
    struct State {
        std::vector<NetworkAppUsage> apps; // the apps shown, in the order shown
        std::int64_t maxTotal = 1;         // the busiest app's total: the usage bars' scale
        bool canStop = false;              // stops and picks are offered
        std::set<std::string> expanded, selection;
        std::set<std::int32_t> terminating;
        std::map<std::string, std::string> notes; // by app id
        // Why nothing is stopped in this run; its rows and their tips say it. None when
        // stopping may work.
        std::optional<std::string> refusal;
    };

    using KeyedRowsModel::KeyedRowsModel;

    void setState(State state);
    const State& state() const { return m_state; }
    const NetworkAppListRow& row(int row) const { return at(row); }
    std::optional<int> rowOfApp(const std::string& appID) const;

    // What a screen reader hears for a row, and what its subtitle says.
    static QString spokenText(const NetworkAppListRow& row);
    static QString subtitle(const NetworkAppUsage& app);
    static bool subtitleIsLive(const NetworkAppUsage& app);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Setting an app row's check state (a screen reader's toggle) asks for it to be picked
    // or unpicked; the picks belong to the page's model, which answers pickRequested.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void pickRequested(const std::string& appID);

private:
    State m_state;
};

// One row of the Processes list.
struct NetworkProcessListRow {
    std::string key; // "process:<pid>@<start>"
    NetworkProcessUsage process;
    bool isBusy = false;

    bool operator==(const NetworkProcessListRow&) const = default;
};

class NetworkProcessListModel
    : public KeyedRowsModel<NetworkProcessListRow, NetworkKeyedListModel> {
    Q_OBJECT
public:
    using KeyedRowsModel::KeyedRowsModel;

    // The key of a process's row.
    static std::string rowKeyOf(const NetworkProcessUsage& process);

    // The processes in the order shown; `canStop`: stops are offered.
    // `refusal`: why nothing is stopped in this run, said by every row.
    void setProcesses(const std::vector<NetworkProcessUsage>& processes, bool canStop,
                      const std::set<std::int32_t>& terminating,
                      std::optional<std::string> refusal = std::nullopt);
    bool canStop() const { return m_canStop; }
    const std::optional<std::string>& refusal() const { return m_refusal; }
    const NetworkProcessListRow& row(int row) const { return at(row); }
    std::vector<std::string> keys() const;

    static QString spokenText(const NetworkProcessUsage& process);
    // "pid 101 · 3 conn", and the rate while data moves.
    static QString detailText(const NetworkProcessUsage& process);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    bool m_canStop = false;
    std::optional<std::string> m_refusal;
};

} // namespace varnelle
