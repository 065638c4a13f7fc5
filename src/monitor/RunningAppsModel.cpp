/*
 * Keeps the list of running applications and quits them on request. A quit collects the pids, ties
 * each to its start time, builds a request and a running test from them, and hands both to
 * m_ending, which asks, verifies and calls settle with the report. settle writes the note and
 * drops a closed item from the list. The marks and the still-open offer live in m_ending, whose
 * signals are passed on as the model's own.
 */
#include "monitor/RunningAppsModel.h"

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "core/process/QuitWording.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"
#include "monitor/QuitCoordinator.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <string_view>

namespace varnelle {

namespace {

// The desktop entry's id, which a D-Bus activatable application also owns as its bus name:
// "/usr/share/applications/org.gnome.TextEditor.desktop" → "org.gnome.TextEditor".
std::optional<std::string> desktopID(const std::string& path)
{
    constexpr std::string_view suffix = ".desktop";
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The `<=` also refuses a file named just ".desktop", which would leave an empty id.
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return name.substr(0, name.size() - suffix.size());
}

} // namespace

// A coroutine to match the Request type, but it contains no wait: the processes are asked one
// after another on the calling thread.
QCoro::Task<std::optional<std::string>> RunningAppsModel::ask(ProcessManager& manager,
                                                              std::vector<ProcessTarget> targets,
                                                              Strength strength)
{
    // One process refused keeps none of the others from being asked.
    std::optional<std::string> first;
    for (const auto& target : targets) {
        try {
            if (strength == Strength::force)
                manager.forceTerminateProcessSince(target.pid, target.startedAt);
            else
                manager.terminateProcessSince(target.pid, target.startedAt);
        } catch (const std::exception& error) {
            if (!first)
                first = PlainError::text(error);
        }
    }
    co_return first;
}

// The worker gets its own share of the quitter and its own copies of the id and targets, so it can
// finish even if the model takes another quitter or is destroyed meanwhile.
QCoro::Task<std::optional<std::string>>
RunningAppsModel::askQuitter(std::shared_ptr<const AppQuitting> quitter,
                             std::optional<std::string> applicationID,
                             std::vector<ProcessTarget> targets)
{
    // Asking through the bus and the windowing system can wait seconds on an application
    // that does not answer: that waiting happens on a worker, and the window stays live.
    auto asking =
        QtConcurrent::run(&workerPool(),
                          [quitter = std::move(quitter), applicationID = std::move(applicationID),
                           targets = std::move(targets)]() -> std::optional<std::string> {
                              // Caught on the worker and returned as text, so a failure reaches
                              // the caller in the same form as from ask, not as an exception out
                              // of the future.
                              try {
                                  quitter->askToQuit(applicationID, targets);
                              } catch (const std::exception& error) {
                                  return PlainError::text(error);
                              }
                              return std::nullopt;
                          });
    co_return co_await asking;
}

RunningAppsModel::RunningAppsModel(TimerSource& timers, QObject* parent)
    : QObject(parent), m_ending(timers)
{
    connect(&m_ending, &ProcessEndingSignals::marksChanged, this,
            &RunningAppsModel::quittingChanged);
    connect(&m_ending, &ProcessEndingSignals::recoveryChanged, this,
            &RunningAppsModel::recoveryChanged);
}

bool RunningAppsModel::isRunning(const ScanItem& item) const
{
    const auto it = m_running.find(item.id);
    // setRunning stores what it is given, so an entry with an empty list is counted as not running
    // here.
    return it != m_running.end() && !it->second.empty();
}

RunningAppsModel::Running RunningAppsModel::runningOf(const std::vector<ScanItem>& items,
                                                      const RunningAppProbe* probe)
{
    Running fresh;
    if (!probe)
        return fresh;
    for (const auto& item : items) {
        if (item.kind != ItemKind::application)
            continue;
        auto pids = probe->runningProcessIDs(item.path);
        if (!pids.empty())
            fresh[item.id] = std::move(pids);
    }
    return fresh;
}

void RunningAppsModel::setRunning(Running fresh)
{
    // The comparison includes the pids and their order, so an application that restarted under
    // another pid counts as a change.
    if (fresh == m_running)
        return;
    m_running = std::move(fresh);
    emit runningChanged();
}

void RunningAppsModel::setNote(std::optional<std::string> note, NoteTone tone)
{
    // The tone is compared as well, since the same text can change from trouble to done. A
    // repeated note is not announced unless it was cleared in between, as quit does.
    if (note == m_note && tone == m_noteTone)
        return;
    m_note = std::move(note);
    m_noteTone = tone;
    emit noteChanged();
}

void RunningAppsModel::forget(const std::string& itemID)
{
    if (m_running.erase(itemID) > 0)
        emit runningChanged();
}

QCoro::Task<> RunningAppsModel::quit(ScanItem item, const RunningAppProbe* probe,
                                     ProcessManager& manager, Strength strength)
{
    std::vector<std::int32_t> pids;
    // A probe gives the pids of this moment, while without one the last list handed to setRunning
    // has to do.
    if (probe) {
        pids = probe->runningProcessIDs(item.path);
    } else if (auto it = m_running.find(item.id); it != m_running.end()) {
        pids = it->second;
    }
    // Nothing left to ask: the item is dropped from the list without a note, and an earlier note
    // stays as it was.
    if (pids.empty()) {
        forget(item.id);
        co_return;
    }

    setNote(std::nullopt);

    // The processes are pinned down by their start times now, so the quit and its check reach
    // them and never a later process that takes over one of their pids.
    std::vector<ProcessTarget> targets;
    for (const auto pid : pids)
        targets.push_back(ProcessTarget{pid, manager.processStartTime(pid)});

    // The retry and force actions below stay in m_ending after this call has finished and use the
    // same manager and probe, so both must live as long as that offer can be taken up.
    auto* managerPtr = &manager;
    QuitCoordinator::Request request;
    // The quitter receives the application id only when the item's path names a desktop entry;
    // otherwise it has just the targets to go by.
    if (m_quitter && strength == Strength::polite)
        request = [quitter = m_quitter, applicationID = desktopID(item.path), targets] {
            return askQuitter(quitter, applicationID, targets);
        };
    else
        request = [managerPtr, targets, strength] { return ask(*managerPtr, targets, strength); };
    // One process left is enough to count as running: of pids 40 and 41, with 41 still there, the
    // application has not closed. A pid reused by a later process does not match the start time
    // and counts as gone.
    QuitCoordinator::RunningTest isRunning = [managerPtr, targets] {
        for (const auto& target : targets)
            if (managerPtr->isProcessRunningSince(target.pid, target.startedAt))
                return true;
        return false;
    };

    // The still-open dialog asks again with the same strength, or forces.
    ProcessEnding<std::string>::Offer offer{
        item.displayName, strength == Strength::polite && manager.supportsForceTerminate(),
        [this, item, probe, managerPtr, strength] {
            // Starts over from the top, so with a probe it also reaches processes the application
            // has started since the first try.
            return quit(item, probe, *managerPtr, strength);
        },
        [this, item, probe, managerPtr] {
            return quit(item, probe, *managerPtr, Strength::force);
        }};
    // The item's id is both the mark and the key in m_running. The last line, for a target still
    // running, is left empty because settle shows no note for that outcome.
    auto ending = m_ending.end({{item.id}, std::move(request), std::move(isRunning)},
                               {QuitWording::cannotVerifyMessage(item.displayName),
                                QuitWording::quitFailurePrefix(item.displayName),
                                QuitWording::closedMessage(item.displayName),
                                {}},
                               std::move(offer), [this, item](QuitCoordinator::Report report) {
                                   return settle(item, std::move(report));
                               });
    co_await ending;
}

// Called by m_ending before the item's mark comes off, so the row still shows as quitting while
// the note and the list change.
QCoro::Task<> RunningAppsModel::settle(ScanItem item, QuitCoordinator::Report report)
{
    using Kind = QuitCoordinator::Outcome::Kind;
    switch (report.outcome.kind) {
    case Kind::cannotVerify:
    case Kind::failed:
        setNote(std::move(report.message), NoteTone::trouble);
        break;
    case Kind::confirmedClosed:
        // Said, as wherever an app is quit: the row's control going is easy to miss.
        setNote(std::move(report.message), NoteTone::done);
        // Only a confirmed close removes the item. After a failed or unchecked quit its pids stay
        // listed until the next setRunning or a quit that finds none.
        forget(item.id);
        break;
    case Kind::stillRunning:
        break; // the still-open dialog says it
    }
    co_return;
}

} // namespace varnelle
