#include "monitor/AppLaunchWatcher.h"

#include "core/base/WorkerPool.h"
#include "monitor/OwnProcesses.h"
#include "platform/ProcFs.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <memory>

#include <unistd.h>

namespace varnelle {

AppLaunchWatcher::AppLaunchWatcher(Snapshot snapshot, TimerSource& timers, QObject* parent)
    : AppLaunchWatching(parent), m_snapshot(std::move(snapshot)), m_timers(timers)
{
}

void AppLaunchWatcher::start()
{
    if (m_watching)
        return;
    m_watching = true;
    // The first look is the baseline: what started while not watching is no news.
    m_seen.reset();
    look();
}

void AppLaunchWatcher::stop()
{
    m_watching = false;
    m_timer.cancel();
    // A look under way is let go: its worker ends on its own, and its answer is dropped.
    delete std::exchange(m_looking, nullptr);
}

void AppLaunchWatcher::schedule()
{
    m_timer = m_timers.schedule(interval, std::chrono::milliseconds(500), [this] {
        // The handle of the timer that fired is spent; the next look gets a fresh one.
        m_timer = {};
        look();
    });
}

void AppLaunchWatcher::look()
{
    auto* watcher = new QFutureWatcher<std::set<std::string>>(this);
    m_looking = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        m_looking = nullptr;
        watcher->deleteLater();
        seen(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&workerPool(), m_snapshot));
}

void AppLaunchWatcher::seen(std::set<std::string> now)
{
    const bool changed = m_seen && now != *m_seen;
    m_seen = std::move(now);
    schedule();
    if (changed)
        emit launchedOrQuit();
}

std::set<std::string> AppLaunchWatcher::runningPrograms(const OwnProcesses& own,
                                                        const platform::ProcFs& proc)
{
    std::set<std::string> programs;
    for (const pid_t pid : proc.processIDs()) {
        const auto reading = proc.readProcess(pid, platform::ProcFs::Detail::owner);
        if (!reading || reading->stat.isZombie())
            continue;
        ProcSample sample;
        sample.pid = pid;
        sample.uid = reading->uid;
        sample.startTicks = reading->stat.startTicks;
        sample.kernelThread = reading->stat.isKernelThread();
        if (!own.owns(sample))
            continue;
        if (auto program = proc.executablePath(pid))
            programs.insert(std::move(*program));
    }
    return programs;
}

AppLaunchWatcher::Snapshot AppLaunchWatcher::personsPrograms()
{
    // The person's programs by the rule every page follows: a program only another of their
    // logins runs has not been started by them.
    const platform::ProcFs proc;
    auto own = std::make_shared<const OwnProcesses>(proc, ::getuid(), ::getpid());
    return [proc, own] { return runningPrograms(*own, proc); };
}

} // namespace varnelle
