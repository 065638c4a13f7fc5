#pragma once

// Qt first: moc cannot read the coroutine headers the timers bring in before it.
#include <QObject>

#include "core/capabilities/AppLaunchWatching.h"
#include "monitor/TimerSource.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

template <typename T> class QFutureWatcher;

namespace varnelle {

class OwnProcesses;
namespace platform {
class ProcFs;
}

// Tells when the person starts or quits a program: every few seconds it compares the set of
// programs their processes run and signals when a program appeared or went away. A second
// window of a program already open, or a program that comes and goes between two looks,
// signals nothing. Each look reads every process of the machine: it runs on a worker, and its
// answer comes back to the watcher's thread. Main thread only; the snapshot runs on a worker.
class AppLaunchWatcher : public AppLaunchWatching {
    Q_OBJECT
public:
    using Snapshot = std::function<std::set<std::string>()>;
    static constexpr std::chrono::seconds interval{2};

    explicit AppLaunchWatcher(Snapshot snapshot, TimerSource& timers = TimerSource::system(),
                              QObject* parent = nullptr);

    // Looks now to learn what runs, then every `interval` after each look while watching.
    void start() override;
    void stop() override;
    bool isWatching() const override { return m_watching; }

    // The programs (the targets of /proc/<pid>/exe) of the person's own processes, as `own`
    // tells them: a program only another of their logins or another account runs is not
    // running for them. Processes whose program cannot be read are left out.
    static std::set<std::string> runningPrograms(const OwnProcesses& own,
                                                 const platform::ProcFs& proc);
    // The running programs of the person this application runs for, as above, read from this
    // machine's /proc at each call.
    static Snapshot personsPrograms();

private:
    void look();
    void seen(std::set<std::string> now);
    void schedule();

    Snapshot m_snapshot;
    TimerSource& m_timers;
    TimerSource::Handle m_timer;
    bool m_watching = false;
    // The look under way on a worker, if any.
    QFutureWatcher<std::set<std::string>>* m_looking = nullptr;
    // What the last look saw since watching began; nothing before the first look.
    std::optional<std::set<std::string>> m_seen;
};

} // namespace varnelle
