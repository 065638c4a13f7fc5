/*
 * Answers the running-app probe from a table that a test fills with process ids, keyed by
 * application path. One mutex guards the table, so a test can change it while a worker thread is
 * reading.
 */
#pragma once

#include "shell/ShellTestSupport.h"

#include "core/scan/RunningAppProbe.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnelle::test {

// A scripted engine whose applications are running when the test says so.
class OpenAppsEngine : public ShellEngine, public RunningAppProbe {
public:
    std::vector<std::int32_t> runningProcessIDs(const std::string& path) const override
    {
        std::lock_guard lock(m_lock);
        const auto it = m_open.find(path);
        // A path that was never opened, or was closed since, gives an empty list.
        return it == m_open.end() ? std::vector<std::int32_t>{} : it->second;
    }
    void open(const std::string& path, std::vector<std::int32_t> pids)
    {
        std::lock_guard lock(m_lock);
        m_open[path] = std::move(pids);
    }
    void close(const std::string& path)
    {
        std::lock_guard lock(m_lock);
        m_open.erase(path);
    }

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::vector<std::int32_t>> m_open;
};

} // namespace varnelle::test
