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

// A maintenance engine whose scans follow a script per section. It stores its two sinks like
// a real engine (so the default stopScan() clears them), counts stopScan() calls and records
// the order of scans; asked to, it runs scans one at a time like the real one. Thread-safe like
// the real one.
class ScriptedEngine : public MaintenanceEngine {
public:
    // What scan(section) does: it gets the engine's current sink (possibly empty) and its stop
    // token, and returns categories or throws.
    using Script = std::function<std::vector<ScanCategory>(const ScanEventSink&, std::stop_token)>;

    void script(Section section, Script s)
    {
        std::lock_guard lock(m_lock);
        m_scripts[section] = std::move(s);
    }

    HealthScore computeHealthScore(std::stop_token) override { return {}; }
    bool isSectionAvailable(Section) const override { return true; }

    std::vector<ScanCategory> scan(Section section, std::stop_token stop) override
    {
        if (!m_oneAtATime)
            return scanNow(section, stop);
        // As the real engine does: scans wait their turn, and each runs on a stop source of
        // its own that the caller's token feeds and stopScan() reaches while it runs.
        ++m_waiting;
        std::lock_guard serial(m_serial);
        --m_waiting;
        std::stop_source own;
        std::stop_callback forward(stop, [&own] { own.request_stop(); });
        {
            std::lock_guard lock(m_lock);
            m_current = &own;
        }
        struct Unregister {
            ScriptedEngine& engine;
            ~Unregister()
            {
                std::lock_guard lock(engine.m_lock);
                engine.m_current = nullptr;
            }
        } unregister{*this};
        return scanNow(section, own.get_token());
    }

    std::vector<ScanCategory> scanNow(Section section, std::stop_token stop)
    {
        Script s;
        ScanEventSink sink;
        {
            std::lock_guard lock(m_lock);
            m_scanned.push_back(section);
            if (auto it = m_scripts.find(section); it != m_scripts.end())
                s = it->second;
            sink = m_events;
            if (!sink)
                ++m_scansWithoutSink;
        }
        if (sink)
            sink(ScanEvent::sectionStarted(section)); // the streams must drop this one
        return s ? s(sink, stop) : std::vector<ScanCategory>{};
    }

    ScanProgressSink scanProgress() const override
    {
        std::lock_guard lock(m_lock);
        return m_progress;
    }
    void setScanProgress(ScanProgressSink sink) override
    {
        std::lock_guard lock(m_lock);
        m_progress = std::move(sink);
    }
    ScanEventSink scanEvents() const override
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    void setScanEvents(ScanEventSink sink) override
    {
        std::lock_guard lock(m_lock);
        m_events = std::move(sink);
    }
    // Like the real engine, which drops only its progress sink on a stop, when told so.
    void stopScan() override
    {
        ++m_stopCalls;
        {
            std::lock_guard lock(m_lock);
            if (m_current)
                m_current->request_stop();
        }
        if (m_stopKeepsEventSink)
            setScanProgress({});
        else
            MaintenanceEngine::stopScan();
    }
    void setStopKeepsEventSink(bool keep) { m_stopKeepsEventSink = keep; }
    // Scans run one at a time and stopScan() stops the one running, as in the real engine.
    void setOneAtATime(bool on) { m_oneAtATime = on; }
    // Scans waiting for the one running to end.
    int waitingScans() const { return m_waiting.load(); }

    CleanupResult clean(const std::vector<ScanItem>&, std::stop_token) override { return {}; }
    std::vector<ToolAction> availableTools() const override { return {}; }
    CleanupResult run(const ToolAction&, std::stop_token) override { return {}; }
    std::string deviceName() const override { return "Test Mac"; }

    int stopCalls() const { return m_stopCalls.load(); }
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

private:
    mutable std::mutex m_lock;
    std::map<Section, Script> m_scripts;
    std::vector<Section> m_scanned;
    ScanProgressSink m_progress;
    ScanEventSink m_events;
    int m_scansWithoutSink = 0;
    std::atomic<int> m_stopCalls{0};
    std::atomic<bool> m_stopKeepsEventSink{false};
    std::atomic<bool> m_oneAtATime{false};
    std::atomic<int> m_waiting{0};
    std::mutex m_serial;
    std::stop_source* m_current = nullptr;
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
