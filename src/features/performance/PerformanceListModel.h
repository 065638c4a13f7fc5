#pragma once

#include "core/base/KeyedRowsModel.h"
#include "core/process/AppProcessGroup.h"
#include "core/process/RunningProcess.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnelle {

class PerformanceModel;

// One row of the performance page's list: an application, its note, or a process.
struct PerformanceListRow {
    enum class Kind { app, note, process };
    Kind kind = Kind::app;
    // Identity: "app:<group>", "note:<group>" or "process:<pid>@<start>".
    std::string key;
    // The identifier the page's picks use; none for a row that cannot be picked.
    std::optional<std::string> selectionID;
    AppProcessGroup group;  // app and note rows
    RunningProcess process; // process rows
    bool indented = false;  // a process of an opened application
    bool expanded = false;  // app rows
    bool picked = false;
    bool ending = false;                // quitting or stopping
    std::optional<std::string> network; // the app's traffic, when measured per app
    bool networkColumn = false;         // the list has a network column
    int cores = 1; // the computer's processor cores: a CPU figure is shown as a share of all
    // Throttling cannot be undone in this run: only an administrator may raise a priority.
    bool throttleIsFinal = false;
    std::optional<std::string> result; // the last action's outcome for this row
    // Why quitting, stopping and throttling this row do nothing in this run; none when they may
    // work. App and process rows only.
    std::optional<std::string> refusal;
    // The row is this application itself (its own process, or the application whose processes
    // include it): it offers no quit, stop or throttle at all.
    bool thisApplication = false;

    // Whether the row's quit or stop is offered now.
    bool canEnd() const;
    // Whether the row's throttle (or restore) is offered now. A restore this run may not
    // make is not.
    bool canThrottle() const;
    // Why the row's quit or stop (and throttle) cannot act now, for its tip, a reader and a key
    // that asks for it; none when it can, while it is ending, and for this application's rows,
    // which offer none.
    std::optional<std::string> whyNotEnded() const;
    // Whether throttling the row is for good, which the page says before it throttles.
    bool throttleNeedsWarning() const;

    bool operator==(const PerformanceListRow&) const = default;
};

// The performance page's list of applications and processes as rows for an item view. Rows are
// keyed by what they show: an application by its group identifier, a process by its pid and
// start, so a later process with a reused pid is a new row. A sample updates rows in place and
// moves, adds or removes only what changed; the view's current row and picks follow the rows,
// never their positions.
class PerformanceListModel : public KeyedRowsModel<PerformanceListRow> {
    Q_OBJECT
public:
    using Row = PerformanceListRow;

    enum Role {
        KeyRole = Qt::UserRole + 1,
        SelectionIdRole,
        KindRole,
    };

    using KeyedRowsModel::KeyedRowsModel;

    // The rows the page model shows now: the visible applications, each followed by its note
    // and its processes when it is open; the single processes when nothing is grouped.
    static std::vector<Row> rowsOf(const PerformanceModel& model);
    static std::string processKey(const RunningProcess& process);

    // Takes the new rows: rows whose key stays are updated and moved, the rest inserted or
    // removed.
    void setRows(std::vector<Row> rows) { KeyedRowsModel::setRows(std::move(rows)); }
    void refresh(const PerformanceModel& model);
    // The rows, and the row that said `outcome` (the page's outcome now) when that row has gone
    // from them (an application that closed): kept where it stood in `shown`, with nothing left
    // to pick or end, so the outcome stays where the person acted while the rows around it move.
    static std::vector<Row> keepingResultRow(std::vector<Row> rows, const std::vector<Row>& shown,
                                             const std::optional<std::string>& outcome);

    const Row* row(int index) const { return rowAt(index); }
    // Pickable rows whose identifiers are in `ids`.
    std::vector<int> rowsPicked(const std::set<std::string>& ids) const;
    // Picks no pickable row carries: picks hidden by a shortened list.
    static std::size_t hiddenPicks(const std::vector<Row>& rows,
                                   const std::set<std::string>& selection);
    // The list's height: 42 points a row, at least 120. Every row shows: the page scrolls, the
    // list never does.
    static int listHeight(std::size_t rows);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A screen reader's toggle of a row's check state asks for the pick to change.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // What a screen reader says for a row, and what it adds about the row's actions. Whether
    // the row is picked or open is its state, not words in its name.
    static QString accessibleText(const Row& row);
    static QString accessibleDescription(const Row& row);
    // What the list as a whole says it does, with why its actions are off when they are.
    static QString listDescription(const std::optional<std::string>& refusal);

signals:
    void pickToggleRequested(const QString& selectionID);
};

} // namespace varnelle
