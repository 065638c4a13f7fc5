#pragma once

#include "core/capabilities/AppProcessGrouping.h"
#include "core/capabilities/ProcessManager.h"
#include "core/capabilities/ProcessPriorityManager.h"
#include "core/capabilities/SystemVitalsProvider.h"
#include "core/process/ProcessActionError.h"
#include "features/performance/PerformanceModel.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

namespace varnelle::test {

inline RunningProcess process(std::int32_t pid, std::string name, bool terminable = true,
                              bool background = false, std::optional<Date> startedAt = {})
{
    RunningProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.isTerminable = terminable;
    p.isBackground = background;
    p.usageReadable = true;
    p.memoryBytes = 100'000'000;
    p.startedAt = startedAt.value_or(Date{} + std::chrono::seconds(1'000 + pid));
    return p;
}

inline AppProcessGroup group(std::string id, std::string name, std::vector<RunningProcess> procs,
                             bool terminable = true, double cpu = 5)
{
    const auto main = procs.empty() ? std::optional<std::int32_t>{} : procs.front().pid;
    return AppProcessGroup::make(std::move(id), std::move(name), std::nullopt, std::nullopt, "app",
                                 300'000'000, cpu, std::move(procs), main, terminable,
                                 std::nullopt);
}

// An engine the test scripts: what the captures return or throw, which processes run (by pid
// and start time), and what every request did. Captures run on a worker, so all of it is
// guarded.
class FakeEngine final : public SystemVitalsProvider,
                         public AppProcessGrouping,
                         public ProcessManager,
                         public ProcessPriorityManager {
public:
    struct Sent {
        std::string what;
        std::int32_t pid;
        bool operator==(const Sent&) const = default;
    };

    // Scripted answers.
    void setVitals(std::optional<SystemVitals> vitals)
    {
        std::lock_guard lock(m_mutex);
        m_vitals = std::move(vitals);
    }
    void setGroups(std::vector<AppProcessGroup> groups, bool fail = false)
    {
        std::lock_guard lock(m_mutex);
        m_groups = std::move(groups);
        m_groupsFail = fail;
    }
    void setProcesses(std::vector<RunningProcess> processes)
    {
        std::lock_guard lock(m_mutex);
        m_processes = std::move(processes);
    }
    // The processes alive now, by pid and start time. Every process of the scripted lists is
    // alive unless the test says otherwise.
    void setAlive(std::int32_t pid, std::optional<Date> startedAt)
    {
        std::lock_guard lock(m_mutex);
        if (startedAt)
            m_alive[pid] = *startedAt;
        else
            m_alive.erase(pid);
    }
    // Whether a request really ends its target.
    void setObeys(bool obeys) { m_obeys = obeys; }
    void setFailure(std::optional<std::string> text) { m_failure = std::move(text); }
    void setForceSupported(bool supported) { m_force = supported; }
    // Why this run ends nothing (run as root); set before the page reads it.
    void setRefusal(std::optional<std::string> refusal)
    {
        std::lock_guard lock(m_mutex);
        m_refusal = std::move(refusal);
    }

    // Blocks the next capture until release().
    void holdCaptures()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_cv.notify_all();
    }

    // Holds every request to quit or end something, once sent, until releaseRequests().
    void holdRequests()
    {
        std::lock_guard lock(m_mutex);
        m_requestsHeld = true;
    }
    void releaseRequests()
    {
        {
            std::lock_guard lock(m_mutex);
            m_requestsHeld = false;
        }
        m_cv.notify_all();
    }

    int captures() const { return m_captures; }
    std::vector<Sent> sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

    SystemVitals captureVitals() override
    {
        std::unique_lock lock(m_mutex);
        ++m_captures;
        m_cv.wait(lock, [this] { return !m_held; });
        if (!m_vitals)
            throw std::runtime_error("The memory figures could not be read.");
        return *m_vitals;
    }

    std::vector<AppProcessGroup> appProcessGroups(int, ProcessSort, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        if (m_groupsFail)
            throw std::runtime_error("The process list could not be read.");
        return m_groups;
    }

    std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        return m_processes;
    }

    // Like the real grouping: the main process first, then every other process of the row.
    void quitApp(const AppProcessGroup& g) override { actOnApp("quit", g); }
    bool supportsForceQuit() const override { return m_force; }
    void forceQuitApp(const AppProcessGroup& g) override { actOnApp("forceQuit", g); }
    // Whether an application's request reaches only its main process, as an application whose
    // other processes ignore the request would leave them.
    void setOnlyMainObeys(bool only) { m_onlyMainObeys = only; }

    bool supportsForceTerminate() const override { return m_force; }
    std::optional<std::string> terminateRefusal() const override
    {
        std::lock_guard lock(m_mutex);
        return m_refusal;
    }
    void terminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        act("term", pid, startedAt);
    }
    void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        act("kill", pid, startedAt);
    }
    bool isProcessRunning(std::int32_t pid) override { return isProcessRunningSince(pid, {}); }
    bool isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        std::lock_guard lock(m_mutex);
        return runningLocked(pid, startedAt);
    }

    std::optional<ProcessPriority> priority(std::int32_t) override { return std::nullopt; }
    bool canRestorePriority() const override { return m_canRestore; }
    // Whether this run could set a lowered priority back (an administrator's right on Linux).
    void setCanRestorePriority(bool can) { m_canRestore = can; }
    void setPrioritySince(ProcessPriority priority, std::int32_t pid,
                          std::optional<Date> startedAt) override
    {
        if (m_failure)
            throw std::runtime_error(*m_failure);
        std::lock_guard lock(m_mutex);
        if (!runningLocked(pid, startedAt))
            return;
        m_sent.push_back({priority == ProcessPriority::low ? "renice" : "restore", pid});
    }

private:
    bool runningLocked(std::int32_t pid, std::optional<Date> startedAt) const
    {
        const auto it = m_alive.find(pid);
        return it != m_alive.end() && (!startedAt || it->second == *startedAt);
    }

    void actOnApp(const std::string& what, const AppProcessGroup& g)
    {
        act(what, *g.mainPID, std::nullopt);
        for (const auto& p : g.processes)
            if (p.pid != *g.mainPID)
                act(what, p.pid, p.startedAt, !m_onlyMainObeys);
    }

    // Like the real controller: a pid whose start time differs receives nothing.
    void act(std::string what, std::int32_t pid, std::optional<Date> startedAt, bool obeys = true)
    {
        if (m_failure)
            throw std::runtime_error(*m_failure);
        std::unique_lock lock(m_mutex);
        if (!runningLocked(pid, startedAt))
            return;
        m_sent.push_back({std::move(what), pid});
        if (m_obeys && obeys)
            m_alive.erase(pid);
        m_cv.wait(lock, [this] { return !m_requestsHeld; });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
    bool m_requestsHeld = false;
    std::optional<SystemVitals> m_vitals;
    std::vector<AppProcessGroup> m_groups;
    bool m_groupsFail = false;
    std::vector<RunningProcess> m_processes;
    std::map<std::int32_t, Date> m_alive;
    std::vector<Sent> m_sent;
    std::optional<std::string> m_refusal;
    std::atomic<int> m_captures = 0;
    std::atomic<bool> m_obeys = true;
    std::atomic<bool> m_onlyMainObeys = false;
    std::atomic<bool> m_canRestore = true;
    std::optional<std::string> m_failure;
    bool m_force = true;
};

inline SystemVitals reading(double cpu = 0.25, bool measured = true)
{
    SystemVitals v;
    v.cpuUsage = cpu;
    v.cpuMeasured = measured;
    v.coreCount = 4;
    v.memoryUsedBytes = 4'000'000'000;
    v.memoryTotalBytes = 16'000'000'000;
    return v;
}

} // namespace varnelle::test
