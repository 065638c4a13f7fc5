#pragma once

#include "core/base/Errors.h"
#include "core/capabilities/MaintenanceEngine.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <vector>

namespace varnelle::test {

// A maintenance engine whose scans follow a script per section. Each scan hands its script the
// event sink that came with its own call (possibly empty), records the order of scans and the
// progress sink it came with; asked to, it runs scans one at a time like the real one.
// Thread-safe like the real one.
class ScriptedEngine : public MaintenanceEngine {
public:
    // What scan(section) does: it gets its call's event sink and its stop token, and returns
    // categories or throws.
    using Script = std::function<std::vector<ScanCategory>(const ScanEventSink&, std::stop_token)>;

    void script(Section section, Script s)
    {
        std::lock_guard lock(m_lock);
        m_scripts[section] = std::move(s);
    }

    HealthScore computeHealthScore(std::stop_token) override { return {}; }
    bool isSectionAvailable(Section) const override { return true; }

    using MaintenanceEngine::scan;
    std::vector<ScanCategory> scan(Section section, std::stop_token stop,
                                   const ScanListeners& listeners) override
    {
        if (!m_oneAtATime)
            return scanNow(section, stop, listeners);
        // As the real engine does: scans wait their turn.
        ++m_waiting;
        std::lock_guard serial(m_serial);
        --m_waiting;
        return scanNow(section, stop, listeners);
    }

    std::vector<ScanCategory> scanNow(Section section, std::stop_token stop,
                                      const ScanListeners& listeners)
    {
        Script s;
        {
            std::lock_guard lock(m_lock);
            m_scanned.push_back(section);
            if (auto it = m_scripts.find(section); it != m_scripts.end())
                s = it->second;
            if (!listeners.events)
                ++m_scansWithoutSink;
            m_lastProgress = listeners.progress;
        }
        if (listeners.events)
            listeners.events(ScanEvent::sectionStarted(section)); // the streams must drop this one
        return s ? s(listeners.events, stop) : std::vector<ScanCategory>{};
    }

    // Scans run one at a time, as in the real engine.
    void setOneAtATime(bool on) { m_oneAtATime = on; }
    // Scans waiting for the one running to end.
    int waitingScans() const { return m_waiting.load(); }

    CleanupResult clean(const std::vector<ScanItem>&, std::stop_token) override { return {}; }
    std::vector<ToolAction> availableTools() const override { return {}; }
    CleanupResult run(const ToolAction&, std::stop_token) override { return {}; }
    std::string deviceName() const override { return "Test Mac"; }

    int scansWithoutSink() const
    {
        std::lock_guard lock(m_lock);
        return m_scansWithoutSink;
    }
    std::vector<Section> scanned() const
    {
        std::lock_guard lock(m_lock);
        return m_scanned;
    }
    // The progress sink the latest scan came with.
    ScanProgressSink lastProgress() const
    {
        std::lock_guard lock(m_lock);
        return m_lastProgress;
    }

private:
    mutable std::mutex m_lock;
    std::map<Section, Script> m_scripts;
    std::vector<Section> m_scanned;
    ScanProgressSink m_lastProgress;
    int m_scansWithoutSink = 0;
    std::atomic<bool> m_oneAtATime{false};
    std::atomic<int> m_waiting{0};
    std::mutex m_serial;
};

// Blocks until the token is stopped (woken by the stop itself, never by polling), then throws
// CancellationError, like a walker that honours its stop request.
inline void waitForStop(std::stop_token stop)
{
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    throw CancellationError();
}

} // namespace varnelle::test
