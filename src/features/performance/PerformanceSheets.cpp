/*
 * Asks the person before the performance page closes, stops, throttles or disables something. Each
 * request method words its question and hands confirm() a callback; the model is called from that
 * callback, so cancelling leaves everything as it was. The sheets open without blocking, which is
 * why the callbacks carry copies of the process, group or card they act on. showRecovery() works
 * the same way, but takes its question and its callbacks from the recovery the model holds.
 */
#include "features/performance/PerformanceView.h"

#include "core/process/QuitWording.h"
#include "core/settings/AppConfig.h"
#include "features/performance/PerformanceText.h"
#include "monitor/PerformanceCardCopy.h"
#include "shell/SectionFindingsModel.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/text/OutsideText.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/ColorRoles.h"

#include <cmath>

// The page's confirmations and the recovery offer after a close that did not take.

namespace varnelle {

using namespace ColorRoles;
using namespace PerformanceText;

// Shows one question at a time, with Cancel first, then the optional `second` choice, then the
// main action. `onSecond` is used only when `second` has a label, so callers may pass the callback
// in either case. An empty `targets` adds no names to the sheet, which suits questions whose title
// already names the one thing concerned.
void PerformanceView::confirm(const QString& title, const QString& body, const QStringList& targets,
                              const QString& action, std::function<void()> onConfirm,
                              std::optional<QString> second, std::function<void()> onSecond)
{
    // A question still open gives way to the new one, so two sheets never wait for an answer
    // together.
    if (m_sheet)
        m_sheet->closeQuietly();
    ConfirmationSheet::Content content;
    content.title = title;
    content.text = body;
    // What the sheet acts on, by name: a pick that landed on a row that had just moved shows
    // here before anything is closed. Each name stays on its own line, and no direction mark
    // inside one can reorder the words around it.
    for (const auto& target : targets)
        content.items.push_back(isolatedName(target));
    content.buttons.push_back({QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, {}, {}});
    if (second)
        content.buttons.push_back(
            {*second, ConfirmationSheet::Role::alternative, std::move(onSecond), {}});
    content.buttons.push_back({action, ConfirmationSheet::Role::action, std::move(onConfirm), {}});
    auto* sheet = new ConfirmationSheet(this, std::move(content));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setObjectName(QStringLiteral("varnelle.performance.sheet"));
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the sheet that is still current clears the pointer. If an earlier one finishes
        // after its successor was stored, clearing here would make the page lose track of the open
        // sheet.
        if (m_sheet == sheet)
            m_sheet = nullptr;
    });
    m_sheet = sheet;
    sheet->open();
}

QString PerformanceView::quitMessage(const AppProcessGroup& group)
{
    // "all 2 parts" says more than there is: two are both.
    const QString parts =
        group.totalProcessCount == 1 ? QStringLiteral("the app")
        : group.totalProcessCount == 2
            ? QStringLiteral("both parts of the app")
            : QStringLiteral("all %1 parts of the app").arg(group.totalProcessCount);
    return QStringLiteral("This closes ") + parts + QStringLiteral(" and frees up to ") +
           qs(formattedBytes(group.memoryBytes)) +
           QStringLiteral(".\n\n\u201CAsk it to quit\u201D gives it a chance to save your work "
                          "first. \u201CClose it now\u201D doesn\u2019t \u2014 anything unsaved "
                          "is lost.");
}

QString PerformanceView::batchTitle(std::size_t count, bool force)
{
    if (force)
        return QStringLiteral("Close %1 now?").arg(count);
    // With a count of 1 this gives "Quit 1 app?", with 3 "Quit 3 apps?". The forced title has no
    // noun, so it needs no plural.
    return QStringLiteral("Quit %1 app%2?").arg(count).arg(count == 1 ? "" : "s");
}

void PerformanceView::requestQuit(const AppProcessGroup& group)
{
    // Without a label confirm() leaves the second button out, so closing at once is offered only
    // when the model can do it.
    std::optional<QString> close;
    if (m_model->canForceQuit())
        close = QStringLiteral("Close it now");
    confirm(
        QStringLiteral("Quit ") + qs(group.appName) + QStringLiteral("?"), quitMessage(group), {},
        QStringLiteral("Ask it to quit"), [this, group] { m_model->quit(group); }, close,
        [this, group] { m_model->forceQuit(group); });
}

void PerformanceView::requestCardQuit(const PerformanceCard& card, bool force)
{
    // A card that may not be closed offers neither; were one asked anyway, its question is
    // empty and the model answers that it won't close it.
    const auto text = [](const std::optional<std::string>& copy) { return qs(copy.value_or("")); };
    if (force)
        confirm(text(PerformanceCardCopy::forceQuitTitle(card)),
                text(PerformanceCardCopy::forceQuitMessage(card)), {}, QStringLiteral("Force Quit"),
                [this, card] { m_model->quitCard(card, true); });
    else
        confirm(text(PerformanceCardCopy::quitTitle(card)),
                text(PerformanceCardCopy::quitMessage(card)), {}, QStringLiteral("Quit"),
                [this, card] { m_model->quitCard(card, false); });
}

void PerformanceView::requestStop(const RunningProcess& process)
{
    confirm(QStringLiteral("Stop ") + qs(process.name) + QStringLiteral("?"),
            qs(process.roleSummary()) +
                QStringLiteral(". It will be asked to stop; anything it has not saved may be "
                               "lost."),
            {}, QStringLiteral("Stop"), [this, process] { m_model->terminate(process); });
}

void PerformanceView::requestThrottle(const RunningProcess& process)
{
    const QString name = qs(process.name);
    confirm(QStringLiteral("Throttle ") + name + QStringLiteral("?"),
            QStringLiteral("It keeps running but yields CPU to everything else.\n\nYou can\u2019t "
                           "undo this here: Linux lets you lower a program\u2019s priority, but "
                           "only an administrator can raise it again. It stays throttled until "
                           "it is started again."),
            {}, QStringLiteral("Throttle"),
            [this, process] { m_model->setPriority(ProcessPriority::low, process); });
}

void PerformanceView::requestBatch(bool force)
{
    // With nothing picked there is no question to ask. The same count goes into the title, while
    // the names listed under it come from pickedNames().
    const auto count = m_model->selection().size();
    if (count == 0)
        return;
    QStringList names;
    for (const auto& name : m_model->pickedNames())
        names << qs(name);
    const auto& targets = names;
    if (force)
        confirm(batchTitle(count, true),
                QStringLiteral("These end immediately. Anything you haven\u2019t saved in them is "
                               "lost."),
                targets, QStringLiteral("Close them now"), [this] { m_model->quitSelected(true); });
    else
        confirm(batchTitle(count, false),
                QStringLiteral("Each one gets a chance to save your work first, exactly like "
                               "quitting it yourself."),
                targets, QStringLiteral("Ask them to quit"),
                [this] { m_model->quitSelected(false); });
}

void PerformanceView::requestDisableLoginItems()
{
    auto* loginModel = m_loginModel.data();
    if (!loginModel)
        return;
    const auto items = loginModel->selectedItems();
    QStringList names;
    for (const auto& item : items)
        names << qs(item.displayName);
    // The sheet's callback can run long after this method returned. The QPointer turns null if the
    // login model is destroyed meanwhile, and Disable then does nothing.
    QPointer<SectionFindingsModel> target(loginModel);
    confirm(QStringLiteral("Disable selected login items?"),
            QStringLiteral("Varnelle will disable the selected login item") +
                (items.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("."),
            names, QStringLiteral("Disable"), [target] {
                if (target)
                    target->cleanSelected();
            });
}

void PerformanceView::showRecovery()
{
    // This is a reference to what the model holds, not a copy, and it is empty when no close is
    // waiting for a follow-up.
    const auto& recovery = m_model->pendingRecovery();
    if (!recovery)
        return;
    // Everything the sheet needs is copied out, and the message built, before clearRecovery()
    // empties what `recovery` refers to. Reading through it after that call would no longer find
    // these values.
    const auto retry = recovery->retry;
    const auto force = recovery->force;
    const auto name = qs(recovery->name);
    const bool offersForce = recovery->offersForce;
    const auto message =
        qs(QuitWording::recoveryDialogMessage(recovery->name, offersForce, AppConfig::deviceNoun));
    // Cleared before the sheet opens, so the same offer isn't shown again by a later call,
    // whichever button is pressed.
    m_model->clearRecovery();
    confirm(
        name + QStringLiteral(" is still open"), message, {}, QStringLiteral("Try Quit Again"),
        [retry] { retry(); },
        offersForce ? std::optional<QString>(QStringLiteral("Force Quit")) : std::nullopt,
        [force] { force(); });
}

} // namespace varnelle
