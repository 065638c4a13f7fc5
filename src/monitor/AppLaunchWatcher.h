#pragma once

// Qt first: moc cannot read the coroutine headers the timers bring in before it.
#include <QObject>

#include "core/capabilities/AppLaunchWatching.h"
#include "monitor/TimerSource.h"

#include <functional>
#include <set>
#include <string>

namespace varnelle {

// Tells when the person starts or quits a program: every few seconds it compares the set of
// programs their processes run and signals when a program appeared or went away. A second
// window of a program already open, or a program that comes and goes between two looks,
// signals nothing. Main thread only.
class AppLaunchWatcher : public AppLaunchWatching {
    Q_OBJECT
public:
    using Snapshot = std::function<std::set<std::string>()>;
    static constexpr std::chrono::seconds interval{2};

    explicit AppLaunchWatcher(Snapshot snapshot, TimerSource& timers = TimerSource::system(),
                              QObject* parent = nullptr);

    // Looks now to learn what runs, then every `interval` while watching.
    void start() override;
    void stop() override;
    bool isWatching() const override { return m_timer.isActive(); }

    // The programs (the targets of /proc/<pid>/exe) of the processes `uid` owns; processes
    // whose program cannot be read are left out.
    static std::set<std::string> runningPrograms(const std::string& procRoot = "/proc");
    static std::set<std::string> runningPrograms(const std::string& procRoot, unsigned uid);

private:
    void look();
    void schedule();

    Snapshot m_snapshot;
    TimerSource& m_timers;
    TimerSource::Handle m_timer;
    std::set<std::string> m_seen;
};

} // namespace varnelle
