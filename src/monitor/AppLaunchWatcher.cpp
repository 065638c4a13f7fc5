#include "monitor/AppLaunchWatcher.h"

#include "core/base/WorkerPool.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <charconv>
#include <filesystem>
#include <sys/stat.h>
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

std::set<std::string> AppLaunchWatcher::runningPrograms(const std::string& procRoot)
{
    return runningPrograms(procRoot, ::getuid());
}

std::set<std::string> AppLaunchWatcher::runningPrograms(const std::string& procRoot, unsigned uid)
{
    std::set<std::string> programs;
    std::error_code ec;
    std::filesystem::directory_iterator it(procRoot, ec);
    if (ec)
        return programs;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        int pid = 0;
        const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed.ec != std::errc() || parsed.ptr != name.data() + name.size() || pid <= 0)
            continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        std::error_code linkError;
        auto program = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        if (!linkError)
            programs.insert(program.string());
    }
    return programs;
}

} // namespace varnelle
