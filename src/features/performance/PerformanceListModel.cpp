/*
 * Turns the state of the page model into a flat list of rows and answers the view and screen
 * readers from those rows. On refresh(), rowsOf() builds fresh rows, keepingResultRow() compares
 * them with the rows still shown and may put one back, and setRows() then takes the outcome. Each
 * row carries copies of what it needs, such as its group or process, pick state and refusal, so
 * its text and its offered actions are worked out without asking the page model again. Picks are
 * not changed here: setData() only signals a request.
 */
#include "features/performance/PerformanceListModel.h"

#include "core/process/ProcessPriority.h"
#include "features/performance/PerformanceModel.h"
#include "features/performance/PerformanceText.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace varnelle {

using namespace PerformanceText;

// An ending row, a refusal or this application's own row rules ending out first. After that an app
// answers by its group and a process by itself, while a note is never endable.
bool PerformanceListRow::canEnd() const
{
    if (ending || refusal || thisApplication)
        return false;
    return kind == Kind::app ? group.isTerminable : kind == Kind::process && process.isTerminable;
}

bool PerformanceListRow::canThrottle() const
{
    // On a process already at low priority the action would be a restore, which is not offered
    // when this run cannot raise priorities.
    if (throttleIsFinal && process.priority == ProcessPriority::low)
        return false;
    return kind == Kind::process && process.isTerminable && !refusal && !thisApplication;
}

std::optional<std::string> PerformanceListRow::whyNotEnded() const
{
    if (kind == Kind::note || ending || thisApplication)
        return std::nullopt;
    // Comes before canEnd(), which is also false under a refusal; otherwise the general sentence
    // below would hide the specific reason.
    if (refusal)
        return refusal;
    if (canEnd())
        return std::nullopt;
    // Reached only when the group or process itself is not terminable, as the other causes have
    // returned above.
    return kind == Kind::app ? "That app can't be quit by Varnelle."
                             : "That process can't be stopped by Varnelle.";
}

bool PerformanceListRow::throttleNeedsWarning() const
{
    // Pairs with the first test in canThrottle(): when throttling is final, a low process gets no
    // offer and one at another priority gets the warning. This does not tell whether throttling is
    // offered at all.
    return throttleIsFinal && process.priority != ProcessPriority::low;
}

std::string PerformanceListModel::processKey(const RunningProcess& process)
{
    return rowKey("process", processRowID(process.pid, process.startedAt));
}

std::vector<PerformanceListModel::Row> PerformanceListModel::rowsOf(const PerformanceModel& model)
{
    std::vector<Row> rows;
    const auto& selection = model.selection();
    const auto& terminating = model.terminating();
    const auto subject = model.actionSubject();
    const auto refusal = model.endRefusal();
    const int cores = model.coreCount();
    const bool throttleIsFinal = !model.canRestorePriority();
    // This application never offers to end or throttle itself.
    const auto self = static_cast<std::int32_t>(QCoreApplication::applicationPid());
    // Gives the last action's message to the row it was about. The start must match as well as the
    // identifier, so a new process that reuses the pid does not inherit the message.
    const auto resultFor = [&](const std::string& rowID,
                               const std::optional<Date>& startedAt) -> std::optional<std::string> {
        if (!subject || subject->rowID != rowID || subject->startedAt != startedAt)
            return std::nullopt;
        return model.actionMessage();
    };
    const auto processRow = [&](const RunningProcess& process, bool indented) {
        Row row;
        row.kind = Row::Kind::process;
        row.key = processKey(process);
        // Picks go by an identifier made from the pid alone, while the row's key also takes in the
        // start time.
        const auto id = PerformanceModel::pidRowID(process.pid);
        if (process.isTerminable)
            row.selectionID = id;
        row.process = process;
        row.indented = indented;
        row.picked = selection.contains(id);
        row.ending = terminating.contains(process.pid);
        row.result = resultFor(id, process.startedAt);
        row.networkColumn = model.networkAttributed() && !model.groups().empty();
        row.cores = cores;
        row.throttleIsFinal = throttleIsFinal;
        row.refusal = refusal;
        row.thisApplication = process.pid == self;
        // Without a selectionID the row gets no check state and cannot be selected, so this
        // application cannot be picked even where its process is terminable.
        if (row.thisApplication)
            row.selectionID.reset();
        rows.push_back(std::move(row));
    };
    // With nothing grouped, the processes become plain unindented rows and the list ends there,
    // without app rows or notes.
    if (model.groups().empty()) {
        for (const auto& process : model.processes())
            processRow(process, false);
        return rows;
    }
    const auto selectable = model.selectableIDs();
    const std::set<std::string> pickable(selectable.begin(), selectable.end());
    const bool network = model.networkAttributed();
    const auto& rates = model.networkByGroup();
    for (const auto& group : model.visibleGroups()) {
        Row row;
        row.kind = Row::Kind::app;
        const auto id = PerformanceModel::appRowID(group);
        row.key = rowKey("app", group.id);
        if (pickable.contains(id))
            row.selectionID = id;
        row.group = group;
        row.expanded = model.isExpanded(group);
        row.picked = selection.contains(id);
        // One terminating process is enough: an app with three processes, one of them being
        // stopped, shows as ending.
        row.ending = std::any_of(group.processes.begin(), group.processes.end(),
                                 [&](const auto& p) { return terminating.contains(p.pid); });
        if (network) {
            const auto rate = rates.find(group.id);
            // An app with no measured rate shows a dash, which differs from a measured zero. A
            // negative rate is raised to 0 before formatting.
            row.network = rate == rates.end()
                              ? std::string("—")
                              : formattedBytes(std::max<std::int64_t>(rate->second, 0)) + "/s";
        }
        // An app row has no start time, so it matches only a subject that has none either.
        row.result = resultFor(id, std::nullopt);
        row.networkColumn = network;
        row.cores = cores;
        row.refusal = refusal;
        row.thisApplication =
            group.mainPID == self ||
            std::any_of(group.processes.begin(), group.processes.end(),
                        [&](const RunningProcess& process) { return process.pid == self; });
        if (row.thisApplication)
            row.selectionID.reset();
        // Read before the move below, after which `row` should no longer be relied on.
        const bool expanded = row.expanded;
        rows.push_back(std::move(row));
        if (!expanded)
            continue;
        if (group.note) {
            Row note;
            note.kind = Row::Kind::note;
            note.key = rowKey("note", group.id);
            note.group = group;
            rows.push_back(std::move(note));
        }
        for (const auto& process : group.processes)
            processRow(process, true);
    }
    return rows;
}

std::vector<PerformanceListModel::Row>
PerformanceListModel::keepingResultRow(std::vector<Row> rows, const std::vector<Row>& shown,
                                       const std::optional<std::string>& outcome)
{
    const auto carries = [](const Row& row) { return row.result.has_value(); };
    // Nothing needs keeping when there is no outcome or when a fresh row already shows a result.
    if (!outcome || std::any_of(rows.begin(), rows.end(), carries))
        return rows;
    // `outcome` holds a value here, so rows without a result cannot match, nor can a row with a
    // different message.
    const auto said = std::find_if(shown.begin(), shown.end(),
                                   [&](const Row& row) { return row.result == outcome; });
    if (said == shown.end())
        return rows;
    // Keys identify rows, so a row that is still listed is not added a second time.
    if (std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return row.key == said->key; }))
        return rows;
    Row kept = *said;
    kept.selectionID.reset();
    // The kept row is closed and its processes are not brought back with it. Clearing both
    // isTerminable flags makes canEnd() and canThrottle() false.
    kept.picked = kept.ending = kept.expanded = false;
    kept.group.isTerminable = false;
    kept.process.isTerminable = false;
    // If A, B, C were shown and B closed, the fresh A, C becomes A, B, C again. If C closed and
    // only A is left, its old position 2 is cut to 1 and it goes last.
    const auto at =
        std::min<std::size_t>(static_cast<std::size_t>(said - shown.begin()), rows.size());
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(kept));
    return rows;
}

void PerformanceListModel::refresh(const PerformanceModel& model)
{
    // rows() is still the old list while the arguments are worked out. A kept row is part of it at
    // the next refresh, so it is found again for as long as the page's outcome stays the same.
    setRows(keepingResultRow(rowsOf(model), rows(), model.actionMessage()));
}

std::vector<int> PerformanceListModel::rowsPicked(const std::set<std::string>& ids) const
{
    std::vector<int> picked;
    const auto& shown = rows();
    // Goes by the given identifiers, not by the rows' own `picked` flag, and returns positions in
    // ascending order. They hold only until the rows next change.
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i].selectionID && ids.contains(*shown[i].selectionID))
            picked.push_back(static_cast<int>(i));
    return picked;
}

std::size_t PerformanceListModel::hiddenPicks(const std::vector<Row>& rows,
                                              const std::set<std::string>& selection)
{
    std::set<std::string> carried;
    for (const auto& row : rows)
        if (row.selectionID)
            carried.insert(*row.selectionID);
    // With a, b and c selected and rows carrying a, b and d, the count is 1, for c.
    return static_cast<std::size_t>(std::count_if(
        selection.begin(), selection.end(), [&](const auto& id) { return !carried.contains(id); }));
}

int PerformanceListModel::listHeight(std::size_t rows)
{
    // No rows or two rows give 120, since 42 and 84 fall below the minimum; three give 126.
    return std::max(static_cast<int>(std::max<std::size_t>(rows, 1)) * 42, 120);
}

QString PerformanceListModel::accessibleText(const Row& row)
{
    switch (row.kind) {
    case Row::Kind::note:
        return qs(row.group.note.value_or(""));
    case Row::Kind::app: {
        QString text =
            qs(row.group.appName) + QStringLiteral(", ") +
            (row.group.totalProcessCount == 1
                 ? QStringLiteral("1 process")
                 : QString::number(row.group.totalProcessCount) + QStringLiteral(" processes")) +
            QStringLiteral(", ") + cpuText(row.group.cpuPercent, row.cores) +
            QStringLiteral(" CPU, ") + bytes(row.group.memoryBytes) + QStringLiteral(" memory");
        // `network` is empty when traffic is not measured per app, and the phrase is then left
        // out.
        if (row.network)
            text += QStringLiteral(", ") + qs(*row.network) + QStringLiteral(" network");
        if (row.ending)
            text += QStringLiteral(", quitting");
        return text;
    }
    case Row::Kind::process: {
        QString text = qs(row.process.name);
        // The role is spoken only under an opened app, and only when it is more specific than
        // `other`.
        if (row.indented && row.process.role != ProcessRole::other)
            text += QStringLiteral(" (") + qs(std::string(label(row.process.role))) +
                    QStringLiteral(")");
        text += QStringLiteral(", pid ") + QString::number(row.process.pid) + QStringLiteral(", ") +
                cpuText(row.process.cpuPercent, row.cores) + QStringLiteral(" CPU, ") +
                bytes(row.process.memoryBytes) + QStringLiteral(" memory");
        if (row.process.priority == ProcessPriority::low)
            text += QStringLiteral(", throttled");
        if (row.ending)
            text += QStringLiteral(", stopping");
        return text;
    }
    }
    return {};
}

QString PerformanceListModel::accessibleDescription(const Row& row)
{
    // The outcome comes first, then the reason the row cannot be ended. With neither, the
    // description is an empty string.
    QStringList parts;
    if (row.result)
        parts << qs(*row.result);
    if (const auto why = row.whyNotEnded())
        parts << qs(*why);
    return parts.join(QLatin1Char(' '));
}

QString PerformanceListModel::listDescription(const std::optional<std::string>& refusal)
{
    QString text = QStringLiteral(
        "Click a row to pick it. Shift-click picks a range, Ctrl-click adds or removes one. The "
        "arrows move, Space picks, typing a name goes to it, Right and Left open and close an "
        "app, Return asks to quit or stop, the menu key lists a row's actions.");
    if (refusal)
        text += QLatin1Char(' ') + qs(*refusal);
    return text;
}

QVariant PerformanceListModel::data(const QModelIndex& index, int role) const
{
    const auto* r = row(index.row());
    // The list is flat, so an index with a parent has no data.
    if (!r || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return r->kind == Row::Kind::process ? qs(r->process.name)
               : r->kind == Row::Kind::app   ? qs(r->group.appName)
                                             : qs(r->group.note.value_or(""));
    case Qt::AccessibleTextRole:
        return accessibleText(*r);
    case Qt::AccessibleDescriptionRole:
        return accessibleDescription(*r);
    case Qt::CheckStateRole:
        // An empty value, unlike Unchecked, tells the view that the row has no check box.
        if (!r->selectionID)
            return {};
        return r->picked ? Qt::Checked : Qt::Unchecked;
    case KeyRole:
        return qs(r->key);
    case SelectionIdRole:
        return r->selectionID ? qs(*r->selectionID) : QVariant();
    case KindRole:
        // The cast is needed because a scoped enum does not turn into an int by itself; app is 0,
        // note 1 and process 2.
        return static_cast<int>(r->kind);
    default:
        return {};
    }
}

Qt::ItemFlags PerformanceListModel::flags(const QModelIndex& index) const
{
    const auto* r = row(index.row());
    if (!r)
        return Qt::NoItemFlags;
    // Only a row that can be ended can be picked: a click, a range or Ctrl+A never takes a note
    // or a protected app.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (r->selectionID)
        flags |= Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    return flags;
}

bool PerformanceListModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    const auto* r = row(index.row());
    if (!r || role != Qt::CheckStateRole || !r->selectionID)
        return false;
    // The passed value is ignored because the request is a toggle. `picked` stays as it is until a
    // refresh reads the page's selection again, so true means the request was sent, not that the
    // row has changed.
    emit pickToggleRequested(qs(*r->selectionID));
    return true;
}

} // namespace varnelle
