/*
 * Turns readings of apps and processes into flat lists of keyed rows, and answers what views and
 * screen readers ask about them. Each setter builds a complete new list and hands it to setRows,
 * saying whether every row needs drawing again or only the changed ones. Keys are made from app
 * ids, or from a process's pid and start time, so a row can be recognised from one update to the
 * next. Picks are not changed here: ticking a row only emits a request, and the result comes back
 * with a later setState.
 */
#include "features/network/NetworkListModels.h"

#include "core/process/RunningProcess.h"
#include "core/text/QtStrings.h"

#include <algorithm>

namespace varnelle {

namespace {

// The app's processes, busiest total first (stable).
std::vector<NetworkProcessUsage> byTotal(std::vector<NetworkProcessUsage> processes)
{
    std::stable_sort(processes.begin(), processes.end(),
                     [](const auto& a, const auto& b) { return a.totalBytes() > b.totalBytes(); });
    return processes;
}

} // namespace

// The start time is part of the key because a pid can be used again; a new process with an old
// number gets a row of its own.
std::string NetworkKeyedListModel::processKey(const NetworkProcessUsage& process)
{
    return processRowID(process.pid, process.startedAt);
}

// --- By App ---

void NetworkAppListModel::setState(State state)
{
    // Flattens apps and their processes into one list, each expanded app followed directly by its
    // processes. An app with three processes gives four rows when expanded and one when collapsed.
    std::vector<NetworkAppListRow> next;
    for (const auto& app : state.apps) {
        NetworkAppListRow row;
        row.key = rowKey("app", app.id);
        row.app = app;
        row.isExpanded = state.expanded.contains(app.id);
        row.isSelected = state.selection.contains(app.id);
        // One process being stopped is enough to mark the app busy, so this shows even while its
        // processes are hidden.
        for (const auto& p : app.processes)
            row.isBusy = row.isBusy || state.terminating.contains(p.pid);
        if (const auto it = state.notes.find(app.id); it != state.notes.end())
            row.note = it->second;
        next.push_back(row);
        if (!row.isExpanded)
            continue;
        for (const auto& p : byTotal(app.processes)) {
            NetworkAppListRow sub;
            // A process may be listed by two apps: its row under each is its own.
            sub.key = rowKey("process", app.id + ":" + processKey(p));
            sub.isProcess = true;
            sub.app = app;
            sub.process = p;
            sub.isBusy = state.terminating.contains(p.pid);
            next.push_back(std::move(sub));
        }
    }
    // Every row draws its usage bar against the busiest app and offers stops or not.
    const bool everyRowChanged = state.maxTotal != m_state.maxTotal ||
                                 state.canStop != m_state.canStop ||
                                 state.refusal != m_state.refusal;
    // Stored before setRows, so that a view asking for data as the rows change is answered from
    // the new state.
    m_state = std::move(state);
    setRows(std::move(next), everyRowChanged ? Redraw::everyRow : Redraw::changedRows);
}

// The prefix must be the one setState uses for app rows, or the lookup finds nothing.
std::optional<int> NetworkAppListModel::rowOfApp(const std::string& appID) const
{
    return rowOfKey(rowKey("app", appID));
}

bool NetworkAppListModel::subtitleIsLive(const NetworkAppUsage& app)
{
    return app.rateState() == NetworkRateState::active;
}

// Adds the rate only while the app is active; otherwise the process name stands alone.
QString NetworkAppListModel::subtitle(const NetworkAppUsage& app)
{
    if (!subtitleIsLive(app))
        return qs(app.topProcessName);
    return qs(app.topProcessName) + QStringLiteral(" · ") +
           qs(formattedRate(app.throughput.totalBytesPerSec()));
}

// Joins into one sentence what a sighted person sees spread over the row. Whether processes are
// shown is said only for two or more, and a note is added last as a sentence of its own.
QString NetworkAppListModel::spokenText(const NetworkAppListRow& row)
{
    if (row.isProcess && row.process)
        return NetworkProcessListModel::spokenText(*row.process);
    const auto& app = row.app;
    QString text = qs(app.appName) + QStringLiteral(", ") + subtitle(app) + QStringLiteral(", ") +
                   bytes(app.downloadBytes) + QStringLiteral(" down, ") + bytes(app.uploadBytes) +
                   QStringLiteral(" up, ") + bytes(app.totalBytes()) + QStringLiteral(" in all");
    if (app.processes.size() >= 2)
        text += row.isExpanded ? QStringLiteral(", processes shown")
                               : QStringLiteral(", processes hidden");
    if (row.isBusy)
        text += QStringLiteral(", stopping");
    if (row.note)
        text += QStringLiteral(". ") + qs(*row.note);
    return text;
}

QVariant NetworkAppListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.isProcess && r.process ? qs(r.process->name) : qs(r.app.appName);
    case Qt::AccessibleTextRole:
        return spokenText(r);
    case Qt::ToolTipRole:
        return m_state.refusal ? QVariant(qs(*m_state.refusal)) : QVariant();
    // A refusal replaces the hints about stopping. App rows still mention Return, because
    // expanding works without stops.
    case Qt::AccessibleDescriptionRole:
        if (m_state.refusal)
            return r.isProcess
                       ? qs(*m_state.refusal)
                       : QStringLiteral("Return shows its processes. ") + qs(*m_state.refusal);
        if (r.isProcess)
            return m_state.canStop && r.process && r.process->isTerminable
                       ? QStringLiteral("Delete stops this process, after asking.")
                       : QVariant();
        if (!m_state.canStop || !r.app.isTerminable)
            return QStringLiteral("Return shows its processes.");
        return QStringLiteral("Pick ") + qs(r.app.appName) +
               QStringLiteral(" with Space to stop it with other apps. Return shows its "
                              "processes; Delete stops it.");
    // An empty answer means no check box at all, which differs from an unchecked one. Process rows
    // have none, nor do app rows while stops are not offered.
    case Qt::CheckStateRole:
        if (r.isProcess || !m_state.canStop)
            return {};
        return r.isSelected ? Qt::Checked : Qt::Unchecked;
    case KeyRole:
        return qs(r.key);
    case AppIdRole:
        return qs(r.app.id);
    case IsProcessRole:
        return r.isProcess;
    default:
        return {};
    }
}

Qt::ItemFlags NetworkAppListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const auto& r = row(index.row());
    // setData relies on this flag to turn away ticks on process rows and on apps that can't be
    // stopped.
    if (!r.isProcess && m_state.canStop && r.app.isTerminable)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Leaves the row as it is and asks for the pick through pickRequested.
bool NetworkAppListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const auto& r = row(index.row());
    const bool wanted = value.toInt() == Qt::Checked;
    // The view answers the request by toggling, so it is sent only when the wanted state differs.
    // Asking for Checked on a row already picked would otherwise unpick it.
    if (wanted != r.isSelected)
        emit pickRequested(r.app.id);
    return true;
}

// --- Processes ---

void NetworkProcessListModel::setProcesses(const std::vector<NetworkProcessUsage>& processes,
                                           bool canStop, const std::set<std::int32_t>& terminating,
                                           std::optional<std::string> refusal)
{
    std::vector<NetworkProcessListRow> next;
    std::set<std::string> seen;
    for (const auto& p : processes) {
        auto key = rowKeyOf(p);
        // The first entry with a key wins, so the order of the given list is kept and rowOfKey has
        // a single match.
        if (!seen.insert(key).second)
            continue; // one row per process, even if two apps listed it
        next.push_back({std::move(key), p, terminating.contains(p.pid)});
    }
    // Compared before the members are overwritten, for the same reason as in the app list.
    const bool everyRowChanged = canStop != m_canStop || refusal != m_refusal;
    m_canStop = canStop;
    m_refusal = std::move(refusal);
    setRows(std::move(next), everyRowChanged ? Redraw::everyRow : Redraw::changedRows);
}

// The view uses this to match new processes with keys(), so both must build the key in the same
// way.
std::string NetworkProcessListModel::rowKeyOf(const NetworkProcessUsage& process)
{
    return rowKey("process", processKey(process));
}

std::vector<std::string> NetworkProcessListModel::keys() const
{
    std::vector<std::string> out;
    for (const auto& r : rows())
        out.push_back(r.key);
    return out;
}

// Leaves out what doesn't apply: with 3 connections and no traffic it gives "pid 412 · 3 conn",
// and without connections just "pid 412".
QString NetworkProcessListModel::detailText(const NetworkProcessUsage& process)
{
    QString text = QStringLiteral("pid ") + QString::number(process.pid);
    if (process.connectionCount >= 1)
        text += QStringLiteral(" · ") + QString::number(process.connectionCount) +
                QStringLiteral(" conn");
    if (process.throughput.isActive())
        text += QStringLiteral(" · ") + qs(formattedRate(process.throughput.totalBytesPerSec()));
    return text;
}

QString NetworkProcessListModel::spokenText(const NetworkProcessUsage& process)
{
    return qs(process.name) + QStringLiteral(", ") + detailText(process) + QStringLiteral(", ") +
           bytes(process.downloadBytes) + QStringLiteral(" down, ") + bytes(process.uploadBytes) +
           QStringLiteral(" up");
}

QVariant NetworkProcessListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return qs(r.process.name);
    case Qt::AccessibleTextRole:
        // The shared wording knows only the process, so the stopping state is added here from the
        // row.
        return spokenText(r.process) + (r.isBusy ? QStringLiteral(", stopping") : QString());
    case Qt::ToolTipRole:
        return m_refusal ? QVariant(qs(*m_refusal)) : QVariant();
    case Qt::AccessibleDescriptionRole:
        if (m_refusal)
            return qs(*m_refusal);
        return m_canStop && r.process.isTerminable
                   ? QVariant(QStringLiteral("Delete stops this process, after asking."))
                   : QVariant();
    case KeyRole:
        return qs(r.key);
    case IsProcessRole:
        return true;
    default:
        return {};
    }
}

} // namespace varnelle
