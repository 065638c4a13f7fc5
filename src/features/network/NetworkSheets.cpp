// The network page's questions: stopping a process, a batch of apps, a force quit.

#include "features/network/NetworkView.h"

#include "core/process/QuitWording.h"
#include "core/settings/AppConfig.h"
#include "core/text/QtStrings.h"
#include "features/network/NetworkCards.h"
#include "features/network/NetworkOtherTraffic.h"
#include "features/network/NetworkRules.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/OutsideText.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnelle {

using Tab = NetworkMonitorModel::Tab;

// Every question of the page opens here, and one at a time: an earlier sheet is closed before
// m_sheet is pointed at the new one. The sheet is returned so that a caller can follow it further,
// as showRecoveryIfAny does with its finished signal.
SheetDialog* NetworkView::openQuestion(const QString& title, const QString& message,
                                       std::vector<SheetButton> buttons, const QStringList& targets)
{
    if (m_sheet)
        m_sheet->closeQuietly();
    ConfirmationSheet::Content content;
    content.title = title;
    content.text = message;
    // The names come from processes and desktop entries: each stays on its own line, and no
    // direction mark inside one can reorder the words around it.
    for (const auto& target : targets)
        content.items.push_back(isolatedName(target));
    // Cancel carries no act, so choosing it runs nothing; the caller's buttons follow in the order
    // given.
    content.buttons.push_back({QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, {}, {}});
    // The buttons were passed by value, so each act can be moved out of them. A primary button
    // becomes the sheet's action and any other style an alternative.
    for (auto& b : buttons)
        content.buttons.push_back({b.title,
                                   b.style == ButtonStyle::primary
                                       ? ConfirmationSheet::Role::action
                                       : ConfirmationSheet::Role::alternative,
                                   std::move(b.act),
                                   {}});
    auto* sheet = new ConfirmationSheet(this, std::move(content));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setObjectName("varnelle.network.sheet");
    sheet->setWindowTitle(title);
    m_sheet = sheet;
    // open() returns without waiting for an answer, so whatever follows from the question has to
    // live in the buttons' acts.
    sheet->open();
    return sheet;
}

SheetDialog* NetworkView::openSheet() const
{
    // A sheet that was answered is gone, even before its widget is deleted.
    return m_sheet && m_sheet->isVisible() ? m_sheet.data() : nullptr;
}

QString NetworkView::sheetTitle() const
{
    return m_sheet ? m_sheet->content().title : QString();
}

QString NetworkView::sheetMessage() const
{
    return m_sheet ? m_sheet->content().text : QString();
}

// Matches the whole text of a button at any depth inside the sheet: "Stop" does not find "Stop
// process". Null when there is no sheet or no button with that text.
QAbstractButton* NetworkView::sheetButton(const QString& title) const
{
    if (!m_sheet)
        return nullptr;
    for (auto* b : m_sheet->findChildren<QAbstractButton*>())
        if (b->text() == title)
            return b;
    return nullptr;
}

QString NetworkView::stopTitle(const std::optional<NetworkProcessUsage>& process)
{
    return "Stop " + (process ? qs(process->name) : QString("process")) + "?";
}

// `polite` is the model's answer to quitsPolitely, which confirmStop awaits first. Without a
// process the text falls back to "this process" and "pid ?".
QString NetworkView::stopMessage(const std::optional<NetworkProcessUsage>& process, bool polite)
{
    const QString name = process ? qs(process->name) : QString("this process");
    const QString pid = process ? QString::number(process->pid) : QString("?");
    if (polite)
        return "Varnelle will ask " + name + " to quit (pid " + pid +
               "), the same as choosing Quit in its menu. If it has unsaved work it may ask you "
               "to save; if it can't, that work may be lost.";
    // Only a terminate signal reaches it: it gets no chance to ask about unsaved work, and the
    // question does not pretend it will.
    return "Varnelle will ask " + name + " to quit (pid " + pid +
           "). It won't get a chance to ask you to save, so anything unsaved in it may be lost.";
}

QString NetworkView::batchTitle(std::size_t count)
{
    return "Stop " + QString::number(count) + (count == 1 ? " app?" : " apps?");
}

// `hiddenNames` holds just the picks that the filter keeps out of sight; with none, the last
// sentence is left out.
QString NetworkView::batchMessage(const std::vector<std::string>& hiddenNames)
{
    QString message = "This stops the app itself — not a bandwidth limit — for every app you've "
                      "checked. Each one is asked to quit first; Varnelle confirms it actually "
                      "closed before calling it stopped.";
    if (!hiddenNames.empty()) {
        QStringList names;
        for (const auto& name : hiddenNames)
            names << qs(name);
        message += " Also picked but hidden by the filter: " + names.join(", ") + ".";
    }
    return message;
}

QString NetworkView::forceTitle(std::size_t count)
{
    return "Force Quit " + QString::number(count) + (count == 1 ? " app?" : " apps?");
}

QString NetworkView::forceMessage(const std::vector<NetworkAppUsage>& failures)
{
    QStringList names;
    for (const auto& app : failures)
        names << qs(app.appName);
    return names.join(", ") + " didn't stop when asked politely. Force Quit ends " +
           (failures.size() == 1 ? "it" : "them") + " immediately — anything unsaved is lost.";
}

// The process is taken by value because this coroutine can resume after the caller's object has
// gone. With `askFirst` false the question is skipped only for a process that quits politely; one
// that cannot offer to save is asked about either way.
QCoro::Task<> NetworkView::confirmStop(NetworkProcessUsage process, bool askFirst)
{
    QPointer<NetworkView> self(this);
    // Which way the stop will go decides what the question may promise.
    const bool polite = co_await m_model->quitsPolitely(process);
    // During the wait the view may have been deleted or the page left; then nothing is asked and
    // nothing is stopped. `self` is tested first, since isVisible() needs a living view.
    if (!self || !isVisible())
        co_return;
    if (!askFirst && polite) {
        stopAndNote(process);
        co_return;
    }
    openQuestion(
        stopTitle(process), stopMessage(process, polite),
        {{"Stop process", ButtonStyle::primary, [this, process] { stopAndNote(process); }}});
}

QCoro::Task<> NetworkView::stopAndNote(NetworkProcessUsage process)
{
    QPointer<NetworkView> self(this);
    // The model, this view's child, ends its flows at once when it goes, while this view is
    // part way through its own teardown, where `self` still looks alive: the model is asked
    // first.
    QPointer<NetworkMonitorModel> model(m_model);
    // The owning app is looked up before the stop, because a process that has ended may be missing
    // from the next snapshot.
    std::optional<std::string> appID;
    if (m_model->snapshot())
        for (const auto& app : m_model->snapshot()->apps)
            for (const auto& p : app.processes)
                if (p.pid == process.pid && p.startedAt == process.startedAt)
                    appID = app.id;
    // The outcome of an earlier stop must not stand under the row as if it were the outcome of
    // this one.
    if (appID)
        m_notes.erase(*appID);
    co_await m_model->terminate(process);
    if (!model || !self)
        co_return;
    // The outcome stands under the app's row as well as in the banner.
    if (appID && m_model->actionMessage())
        m_notes[*appID] = *m_model->actionMessage();
    scheduleUpdate();
}

void NetworkView::requestStop(const NetworkProcessUsage& process)
{
    confirmStop(process, true);
}

// singleTarget reduces the app to one process; when it finds none, no question opens and nothing
// is stopped.
void NetworkView::requestStopApp(const NetworkAppUsage& app)
{
    if (const auto target = NetworkStopPlan::singleTarget(app))
        confirmStop(*target, false);
}

void NetworkView::requestBatchStop()
{
    const auto visible = visibleApps();
    std::vector<std::string> hidden;
    // Collects the picks that the current filter hides. With three apps picked and two of them
    // visible, the title counts 3 and the message names the third.
    if (m_model->snapshot())
        for (const auto& app : m_model->snapshot()->apps)
            if (m_model->selection().contains(app.id) &&
                std::none_of(visible.begin(), visible.end(),
                             [&](const auto& v) { return v.id == app.id; }))
                hidden.push_back(app.appName);
    QStringList names;
    for (const auto& name : m_model->pickedNames())
        names << qs(name);
    openQuestion(
        batchTitle(m_model->selection().size()), batchMessage(hidden),
        {{"Stop selected apps", ButtonStyle::primary, [this] { m_model->stopSelected(); }}}, names);
}

// The model keeps the list of apps that did not stop; the question reads it for its count and
// names and leaves the force quit to the model.
void NetworkView::requestForceFailures()
{
    openQuestion(forceTitle(m_model->lastStopFailures().size()),
                 forceMessage(m_model->lastStopFailures()),
                 {{"Force Quit", ButtonStyle::primary, [this] { m_model->forceStopFailures(); }}});
}

// Runs at the end of every page update, so the id of the last recovery shown is remembered:
// without it, each refresh would open the same question again.
void NetworkView::showRecoveryIfAny()
{
    const auto& recovery = m_model->pendingRecovery();
    if (!recovery || recovery->id == m_shownRecoveryID)
        return;
    m_shownRecoveryID = recovery->id;
    // A copy, because the buttons need the recovery after the model may have cleared or replaced
    // its own.
    const auto r = *recovery;
    std::vector<SheetButton> buttons{
        {"Try Quit Again", ButtonStyle::secondary, [r] { r.retry(); }}};
    if (r.offersForce)
        buttons.push_back({"Force Quit", ButtonStyle::primary, [r] { r.force(); }});
    auto* sheet = openQuestion(
        qs(r.name) + " is still open",
        qs(QuitWording::recoveryDialogMessage(r.name, r.offersForce, AppConfig::deviceNoun)),
        std::move(buttons));
    // Any answer settles this recovery. The id is compared because an act may have raised a new
    // recovery before the sheet finished, and that one must stay pending for its own question.
    connect(sheet, &QDialog::finished, this, [this, id = r.id] {
        if (m_model->pendingRecovery() && m_model->pendingRecovery()->id == id)
            m_model->clearPendingRecovery();
    });
}

} // namespace varnelle
