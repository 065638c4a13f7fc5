/*
 * Simulates the network monitor and the process manager for tests, with both fakes working on one
 * shared FakeProcesses table. A polite request through the monitor or a forced one through the
 * manager is recorded, then removes the process unless the table lists it as ignoring that kind of
 * request. Asking the manager whether the process still runs shows the outcome. The table's lock
 * covers the processes, while the monitor has a lock of its own for the snapshots it plays back.
 */
#pragma once

#include "monitor/RunTask.h"

#include "core/capabilities/NetworkMonitor.h"
#include "core/capabilities/ProcessManager.h"
#include "core/process/ProcessActionError.h"

#include <QCoroTask>
#include <QEventLoop>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace varnelle::test {

// Processes that exist until asked to go; each has a start time, so a reused pid differs.
struct FakeProcesses {
    std::mutex lock;
    std::map<std::int32_t, Date> running;
    std::set<std::int32_t> ignoresAsk;   // survives a polite request
    std::set<std::int32_t> ignoresForce; // survives even a force
    // Pids in the order the requests came, including those that matched no running process.
    std::vector<std::int32_t> asked, forced;
    // Why this run ends nothing, as the process manager says it (read on the main thread).
    std::optional<std::string> refusal;

    // Without a start time, whatever holds the pid counts. With one it has to match exactly: if
    // pid 7 ended and a process started an hour later took the number, the old one reads as gone.
    bool isRunning(std::int32_t pid, std::optional<Date> since)
    {
        std::lock_guard guard(lock);
        const auto it = running.find(pid);
        return it != running.end() && (!since || *since == it->second);
    }
};

class FakeNetworkMonitor : public NetworkMonitor {
public:
    explicit FakeNetworkMonitor(std::shared_ptr<FakeProcesses> processes)
        : m_processes(std::move(processes))
    {
    }
    bool isNetworkMonitorAvailable() override { return available; }
    // Plays the script one snapshot at a time and repeats the last: with A and B queued, calls
    // return A, B, B and so on. The script must hold at least one entry, because front() on an
    // empty deque is undefined.
    NetworkSnapshot captureNetworkSnapshot(std::stop_token) override
    {
        std::lock_guard guard(m_lock);
        ++captures;
        // A failing capture is counted but takes nothing from the script, so the next successful
        // one continues where the playback stopped.
        if (failNext > 0) {
            --failNext;
            throw std::runtime_error("Couldn't list the network interfaces");
        }
        if (script.size() > 1) {
            auto next = script.front();
            script.pop_front();
            return next;
        }
        return script.front();
    }
    void resetThroughputBaseline() override { ++resets; }
    std::optional<NetworkThroughput> localTrafficRate() override
    {
        std::lock_guard guard(m_lock);
        return local;
    }
    bool canQuitPolitely(const NetworkStopTarget& target) override
    {
        std::lock_guard guard(m_processes->lock);
        return polite.contains(target.pid);
    }
    void terminate(const NetworkStopTarget& target, std::stop_token) override
    {
        // Thrown before anything is recorded, so a refused request leaves asked and
        // askedApplications untouched.
        if (refuse)
            throw std::runtime_error(*refuse);
        const auto pid = target.pid;
        const auto startedAt = target.startedAt;
        std::lock_guard guard(m_processes->lock);
        m_processes->asked.push_back(pid);
        // Written under the processes' lock together with asked, so entry n of both lists belongs
        // to the same request.
        askedApplications.push_back(target.applicationID);
        const auto it = m_processes->running.find(pid);
        // The identity check: only the process the row showed gets the request.
        if (it == m_processes->running.end() || (startedAt && *startedAt != it->second))
            return;
        // A process that ignores the request keeps running and the caller gets no error. Whether
        // it went can be learned just by asking the table again.
        if (!m_processes->ignoresAsk.contains(pid))
            m_processes->running.erase(it);
    }

    std::atomic<bool> available{true};
    // Processes with a quit action or windows to close (guarded by the processes' lock).
    std::set<std::int32_t> polite;
    std::vector<std::optional<std::string>> askedApplications;
    std::deque<NetworkSnapshot> script{NetworkSnapshot{}};
    std::optional<NetworkThroughput> local; // traffic between programs of this computer
    int failNext = 0;
    std::optional<std::string> refuse;
    // Counts failed captures as well. Atomic, so a test can read it without the private lock.
    std::atomic<int> captures{0};
    std::atomic<int> resets{0};

private:
    std::mutex m_lock;
    std::shared_ptr<FakeProcesses> m_processes;
};

class FakeProcessManager : public ProcessManager {
public:
    explicit FakeProcessManager(std::shared_ptr<FakeProcesses> processes)
        : m_processes(std::move(processes))
    {
    }
    std::vector<RunningProcess> topProcesses(int, ProcessSort, std::stop_token) override
    {
        return {};
    }
    // Does nothing and records nothing: in these fakes polite requests are played out by
    // FakeNetworkMonitor::terminate.
    void terminateProcessSince(std::int32_t, std::optional<Date>) override {}
    bool supportsForceTerminate() const override { return forceSupported; }
    std::optional<std::string> terminateRefusal() const override { return m_processes->refusal; }
    bool isProcessRunning(std::int32_t pid) override
    {
        return m_processes->isRunning(pid, std::nullopt);
    }
    bool isProcessRunningSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        return m_processes->isRunning(pid, startedAt);
    }
    // Follows the same steps as the polite request but heeds ignoresForce instead, so a pid listed
    // just in ignoresAsk does end here. A pid whose start time differs is recorded in forced and
    // then left alone, without an error.
    void forceTerminateProcessSince(std::int32_t pid, std::optional<Date> startedAt) override
    {
        std::lock_guard guard(m_processes->lock);
        m_processes->forced.push_back(pid);
        const auto it = m_processes->running.find(pid);
        if (it == m_processes->running.end() || (startedAt && *startedAt != it->second))
            return;
        if (!m_processes->ignoresForce.contains(pid))
            m_processes->running.erase(it);
    }
    bool forceSupported = true;

private:
    std::shared_ptr<FakeProcesses> m_processes;
};

} // namespace varnelle::test
