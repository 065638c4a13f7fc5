#include "core/base/WorkerPool.h"
#include "features/performance/PerformanceModel.h"

#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/ProcessManager.h"
#include "core/process/ProtectedProcess.h"
#include "core/process/QuitWording.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/Plurals.h"
#include "monitor/VitalsError.h"
#include "shell/ActivityRecording.h"

#include <QCoroFuture> // the quit requests hold only their own copies, never the model
#include <QtConcurrent>

#include <algorithm>

// How the performance page ends what the person picked: one process, one application, a
// card's application, or every picked row at once. Each goes through the page's ending flow,
// which asks, verifies and keeps the marks and the still-open offer; what is left here is what
// the page sends, what it says, and what it records.

namespace varnelle {

namespace {

std::string stillRunningLine(const std::string& name, bool forced)
{
    if (forced)
        return QuitWording::forceRefusedMessage(name, AppConfig::deviceNoun);
    return QuitWording::notYetClosedMessage(name);
}

} // namespace

QuitCoordinator::Request PerformanceModel::processRequest(const RunningProcess& process,
                                                          Strength strength)
{
    auto* manager = m_sources.processManager;
    auto owner = m_sources.owner;
    const auto pid = process.pid;
    const auto startedAt = process.startedAt;
    return [manager, owner, pid, startedAt, strength]() -> QCoro::Task<std::optional<std::string>> {
        // The signal goes only to the process this row showed: the pid and its start time are
        // checked again right before it is sent.
        auto signalling = QtConcurrent::run(
            &workerPool(),
            [manager, owner, pid, startedAt, strength]() -> std::optional<std::string> {
                try {
                    if (strength == Strength::force)
                        manager->forceTerminateProcessSince(pid, startedAt);
                    else
                        manager->terminateProcessSince(pid, startedAt);
                } catch (const std::exception& error) {
                    return VitalsError::reasonOf(error);
                }
                return std::nullopt;
            });
        co_return co_await signalling;
    };
}

QuitCoordinator::Request PerformanceModel::appRequest(const AppProcessGroup& group,
                                                      Strength strength)
{
    auto* grouping = m_sources.grouping;
    auto owner = m_sources.owner;
    return [grouping, owner, group, strength]() -> QCoro::Task<std::optional<std::string>> {
        // Asking an application to quit can wait on its bus or windows: that happens on a
        // worker so the page stays live.
        auto quitting = QtConcurrent::run(
            &workerPool(), [grouping, owner, group, strength]() -> std::optional<std::string> {
                try {
                    if (strength == Strength::force)
                        grouping->forceQuitApp(group);
                    else
                        grouping->quitApp(group);
                } catch (const std::exception& error) {
                    return VitalsError::reasonOf(error);
                }
                return std::nullopt;
            });
        co_return co_await quitting;
    };
}

QuitCoordinator::RunningTest PerformanceModel::processCheck(const RunningProcess& process) const
{
    auto* manager = m_sources.processManager;
    if (!manager)
        return {};
    return [manager, pid = process.pid, startedAt = process.startedAt] {
        return manager->isProcessRunningSince(pid, startedAt);
    };
}

QuitCoordinator::RunningTest PerformanceModel::appCheck(const AppProcessGroup& group) const
{
    auto* manager = m_sources.processManager;
    if (!manager)
        return {};
    return [manager, processes = group.processes] {
        return std::any_of(processes.begin(), processes.end(), [manager](const auto& p) {
            return manager->isProcessRunningSince(p.pid, p.startedAt);
        });
    };
}

std::string PerformanceModel::stillRunningSentence(const AppProcessGroup& group) const
{
    auto* manager = m_sources.processManager;
    // Only what the row listed can be checked one by one; a group too large to list whole
    // is not counted.
    if (!manager || group.totalProcessCount != group.processCount())
        return {};
    const auto running =
        std::count_if(group.processes.begin(), group.processes.end(), [manager](const auto& p) {
            return manager->isProcessRunningSince(p.pid, p.startedAt);
        });
    return QuitWording::stillRunningSentence(static_cast<int>(running), group.processCount());
}

QCoro::Task<> PerformanceModel::record(std::string summary, std::int64_t itemCount)
{
    // Closing things frees memory, not disk space: nothing is counted as reclaimed.
    auto event = ActivityRecording::event(ActivityType::tuneup, Section::performance,
                                          std::move(summary), 0, itemCount, m_sources.deviceName);
    co_await ActivityRecording::record(m_sources.activityStore, std::move(event));
}

QCoro::Task<> PerformanceModel::settle(QuitCoordinator::Report report, ActionSubject subject,
                                       std::string summary, std::int64_t itemCount)
{
    setActionMessage(report.message, std::move(subject));
    if (!report.closed())
        co_return;
    QPointer<PerformanceModel> self(this);
    co_await record(std::move(summary), itemCount);
    if (!self)
        co_return;
    co_await tick();
}

QCoro::Task<> PerformanceModel::terminate(RunningProcess process)
{
    return endProcess(std::move(process), Strength::ask);
}

QCoro::Task<> PerformanceModel::forceTerminate(RunningProcess process)
{
    return endProcess(std::move(process), Strength::force);
}

QCoro::Task<> PerformanceModel::quit(AppProcessGroup group)
{
    return endApp(std::move(group), Strength::ask);
}

QCoro::Task<> PerformanceModel::forceQuit(AppProcessGroup group)
{
    return endApp(std::move(group), Strength::force);
}

QCoro::Task<> PerformanceModel::endProcess(RunningProcess process, Strength strength)
{
    auto* manager = m_sources.processManager;
    if (!manager || !process.isTerminable || endRefusal())
        co_return;
    const std::string name = process.name;
    const ActionSubject subject{pidRowID(process.pid), process.startedAt};
    if (!manager->isProcessRunningSince(process.pid, process.startedAt)) {
        setActionMessage(QuitWording::alreadyClosedMessage(name), subject);
        co_await tick();
        co_return;
    }
    const bool force = strength == Strength::force;
    std::string label = name;
    if (!force && process.appName) {
        std::string role(varnelle::label(process.role));
        std::transform(role.begin(), role.end(), role.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        label = *process.appName + "'s " + role;
    }
    const std::string summary = (force ? "Force closed " : "Stopped ") + label + " (pid " +
                                std::to_string(process.pid) + ")";
    Ending::Offer offer{name, !force && canForceQuit(),
                        [this, process, strength] { return endProcess(process, strength); },
                        [this, process] { return endProcess(process, Strength::force); }};
    auto ending =
        m_ending.end({{process.pid}, processRequest(process, strength), processCheck(process)},
                     {QuitWording::cannotVerifyMessage(name),
                      (force ? "Couldn't close " : "Couldn't stop ") + name + ": ",
                      label + " closed.", stillRunningLine(name, force)},
                     std::move(offer), [this, subject, summary](QuitCoordinator::Report report) {
                         return settle(std::move(report), subject, summary, 1);
                     });
    co_await ending;
}

QCoro::Task<> PerformanceModel::endApp(AppProcessGroup group, Strength strength)
{
    if (!m_sources.grouping || !group.isTerminable || endRefusal())
        co_return;
    const std::string name = group.appName;
    const ActionSubject subject{appRowID(group), std::nullopt};
    // An application has closed when none of its processes runs: the main one ending first
    // leaves the rest of it (another window, a child it started) still open.
    if (const auto running = appCheck(group); running && !running()) {
        setActionMessage(QuitWording::alreadyClosedMessage(name), subject);
        co_await tick();
        co_return;
    }
    std::vector<std::int32_t> pids;
    for (const auto& process : group.processes)
        pids.push_back(process.pid);
    const bool force = strength == Strength::force;
    const std::string summary = (force ? "Force closed " : "Quit ") + name + " (" +
                                Plurals::count(group.totalProcessCount, "process", "processes") +
                                ")";
    // Asked again, the application is what runs of it then: a polite ask may have closed part
    // of it, and what a force frees is what was still running.
    Ending::Offer offer{name, !force && m_sources.grouping->supportsForceQuit(),
                        [this, group, strength] { return endApp(stillOpen(group), strength); },
                        [this, group] { return endApp(stillOpen(group), Strength::force); }};
    auto ending = m_ending.end(
        {std::move(pids), appRequest(group, strength), appCheck(group)},
        {QuitWording::cannotVerifyMessage(name),
         (force ? "Couldn't close " : "Couldn't quit ") + name + ": ",
         name + " closed — freed up to " + formattedBytes(group.memoryBytes) + ".",
         stillRunningLine(name, force)},
        std::move(offer), [this, subject, summary, group](QuitCoordinator::Report report) {
            // Part of it may have ended: the line says how much is left.
            if (report.stillRunning())
                if (const auto left = stillRunningSentence(group); !left.empty())
                    report.message += " " + left;
            return settle(std::move(report), subject, summary, group.totalProcessCount);
        });
    co_await ending;
}

AppProcessGroup PerformanceModel::stillOpen(const AppProcessGroup& group) const
{
    const auto it = std::find_if(m_groups.begin(), m_groups.end(),
                                 [&group](const auto& g) { return g.id == group.id; });
    AppProcessGroup open = it == m_groups.end() ? group : *it;
    auto* manager = m_sources.processManager;
    if (!manager)
        return open;
    // The listing may be a sample old: what has ended since frees nothing more.
    const auto ended = std::stable_partition(
        open.processes.begin(), open.processes.end(),
        [manager](const auto& p) { return manager->isProcessRunningSince(p.pid, p.startedAt); });
    for (auto p = ended; p != open.processes.end(); ++p)
        open.memoryBytes = std::max<std::int64_t>(0, open.memoryBytes - p->memoryBytes);
    // None left running: the one asked for next finds it already closed.
    if (ended != open.processes.begin())
        open.processes.erase(ended, open.processes.end());
    return open;
}

QCoro::Task<> PerformanceModel::quitCard(PerformanceCard card, bool force)
{
    if (!card.canQuit) {
        setActionMessage(card.appName +
                         " is part of the system itself, so Varnelle won't close it.");
        co_return;
    }
    const auto it = std::find_if(m_groups.begin(), m_groups.end(),
                                 [&card](const auto& g) { return g.id == card.id; });
    if (it == m_groups.end())
        co_return;
    const AppProcessGroup group = *it;
    m_focusedCardID.reset();
    co_await endApp(group, force ? Strength::force : Strength::ask);
}

std::optional<PerformanceModel::Ending::Target>
PerformanceModel::batchTarget(const std::string& id, const std::optional<Pick>& pick,
                              Strength strength, BatchTally& tally, std::string& name)
{
    // Every target is resolved again just before it is asked: the listing may be two seconds
    // old, and the row picked may have closed, restarted or become off-limits since.
    auto* manager = m_sources.processManager;
    if (id.starts_with("app:")) {
        if (!m_sources.grouping)
            return std::nullopt;
        const std::string groupID = id.substr(4);
        const auto it = std::find_if(m_groups.begin(), m_groups.end(),
                                     [&groupID](const auto& g) { return g.id == groupID; });
        if (it == m_groups.end()) {
            if (pick)
                tally.alreadyClosed.push_back(pick->name);
            return std::nullopt;
        }
        const AppProcessGroup group = *it;
        name = group.appName;
        const auto main = mainProcess(group);
        const bool replaced =
            pick && pick->pid &&
            (group.mainPID != pick->pid || (main && main->startedAt != pick->startedAt));
        const auto running = appCheck(group);
        if (replaced || (running && !running())) {
            tally.alreadyClosed.push_back(name);
            return std::nullopt;
        }
        if (!group.isTerminable || isGroupProtected(group)) {
            tally.skipped.push_back(name);
            return std::nullopt;
        }
        // The batch shows no progress on the rows: its one line says how it went.
        return Ending::Target{{}, appRequest(group, strength), appCheck(group)};
    }
    const auto pid = parsePidRowID(id);
    if (!pid || !manager)
        return std::nullopt;
    auto process = findProcess(*pid);
    if (!process) {
        if (pick)
            tally.alreadyClosed.push_back(pick->name);
        return std::nullopt;
    }
    name = pick ? pick->name : process->name;
    // A pid that now names another process (or none) is not the row that was picked.
    const auto startedAt = pick ? pick->startedAt : process->startedAt;
    if ((pick && process->startedAt != pick->startedAt) ||
        !manager->isProcessRunningSince(process->pid, startedAt)) {
        tally.alreadyClosed.push_back(name);
        return std::nullopt;
    }
    if (!process->isTerminable || ProtectedProcess::isProtected(process->name, std::nullopt)) {
        tally.skipped.push_back(name);
        return std::nullopt;
    }
    process->startedAt = startedAt;
    return Ending::Target{{}, processRequest(*process, strength), processCheck(*process)};
}

QCoro::Task<> PerformanceModel::quitSelected(bool force)
{
    const auto picked = m_selection;
    if (picked.empty())
        co_return;
    if (auto refusal = endRefusal()) {
        setActionMessage(std::move(refusal));
        co_return;
    }
    // Samples keep coming while the batch runs and may drop picks; what each row showed when
    // it was picked is kept for the whole batch.
    const auto picks = m_picks;
    QPointer<PerformanceModel> self(this);
    const Strength strength = force ? Strength::force : Strength::ask;
    BatchTally tally;
    // Every pick is asked first and all of them are then verified within one window.
    std::vector<std::string> names(picked.size());
    std::vector<Ending::Resolve> targets;
    for (const auto& id : picked) {
        const auto found = picks.find(id);
        const std::optional<Pick> pick =
            found == picks.end() ? std::nullopt : std::optional<Pick>(found->second);
        const std::size_t at = targets.size();
        targets.push_back([this, id, pick, strength, at, &tally, &names] {
            return batchTarget(id, pick, strength, tally, names[at]);
        });
    }
    auto ending = m_ending.endAll(std::move(targets));
    const auto outcomes = co_await ending;
    if (!self)
        co_return;
    int closed = 0;
    using Kind = QuitCoordinator::Outcome::Kind;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i])
            continue;
        switch (outcomes[i]->kind) {
        case Kind::confirmedClosed:
            ++closed;
            break;
        case Kind::stillRunning:
            tally.stillOpen.push_back(names[i]);
            break;
        case Kind::failed:
            tally.failures.push_back(names[i] + ": " + outcomes[i]->text);
            break;
        case Kind::cannotVerify:
            tally.unverified.push_back(names[i]);
            break;
        }
    }
    setSelection({});
    if (closed > 0) {
        co_await record((force ? "Closed " : "Asked ") + Plurals::count(closed, "app") + " to quit",
                        closed);
        if (!self)
            co_return;
    }
    for (const auto& name : tally.skipped)
        tally.failures.push_back(name + ": it can no longer be closed from here.");
    setActionMessage(batchQuitMessage(closed, tally.stillOpen, tally.failures, force,
                                      tally.unverified, tally.alreadyClosed));
    co_await tick();
}

std::string PerformanceModel::batchQuitMessage(int closed,
                                               const std::vector<std::string>& stillOpen,
                                               const std::vector<std::string>& failures, bool force,
                                               const std::vector<std::string>& unverified,
                                               const std::vector<std::string>& alreadyClosed)
{
    std::vector<std::string> sentences;
    if (closed >= 1) {
        const std::string apps = Plurals::count(closed, "app");
        sentences.push_back(force ? "Closed " + apps + "."
                                  : "Asked " + apps + " to quit — confirmed closed.");
    }
    if (!stillOpen.empty()) {
        const bool one = stillOpen.size() == 1;
        sentences.push_back(QuitWording::joinedNames(stillOpen) + (one ? " hasn't" : " haven't") +
                            " closed yet. Try again or Force Quit " + (one ? "it" : "them") +
                            " individually.");
    }
    if (!unverified.empty())
        sentences.push_back(QuitWording::unverifiedSentence(unverified));
    if (!alreadyClosed.empty())
        sentences.push_back(QuitWording::alreadyClosedSentence(alreadyClosed));
    if (!failures.empty())
        sentences.push_back(QuitWording::failuresSentence(failures, "close"));
    return QuitWording::batchLine(sentences);
}

} // namespace varnelle
