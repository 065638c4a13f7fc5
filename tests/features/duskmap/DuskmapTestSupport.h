/*
 * Gives the duskmap tests ready-made folder and file items, a way to wrap them into one scan
 * category, and an engine whose answers they control. The scan and the test's calls meet under one
 * mutex: a held scan sleeps on the condition variable, so release() must come from another thread.
 * Tests write the public fields without that mutex, so fill them before a scan starts.
 */
#pragma once

#include "shell/AppEnvironment.h"
#include "shell/ShellTestSupport.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace varnelle::test {

inline ScanItem folderItem(const std::string& name, std::int64_t bytes,
                           const std::string& parent = "/home/p")
{
    return {.id = parent + "/" + name,
            .path = parent + "/" + name,
            .displayName = name,
            .bytes = bytes,
            .kind = ItemKind::other,
            .detail = "Folder"};
}

inline ScanItem fileItem(const std::string& name, std::int64_t bytes,
                         const std::string& parent = "/home/p")
{
    return {.id = parent + "/" + name,
            .path = parent + "/" + name,
            .displayName = name,
            .bytes = bytes,
            .kind = ItemKind::other,
            .detail = "File"};
}

inline std::vector<ScanCategory> level(std::vector<ScanItem> items)
{
    ScanCategory category;
    category.id = "largest";
    category.title = "Largest items";
    category.items = std::move(items);
    return {category};
}

// An engine whose folder scans answer from a table, each held until the test releases it.
class DrillEngine : public ShellEngine {
public:
    bool supportsDuskmapDrillDown() const override { return drillDown; }
    std::vector<ScanCategory> scanDuskmap(const std::string& path, std::stop_token stop) override
    {
        std::unique_lock lock(m_lock);
        ++m_started;
        // Counted and recorded before the wait, so a test can see a scan that is still held and
        // look at its token.
        m_tokens.push_back(stop);
        // A release of this path or a cleared `holding` ends the wait; a stop request does not,
        // and clearing `holding` wakes nobody by itself.
        m_wake.wait(lock, [&] { return !holding || m_released.count(path); });
        m_released.erase(path);
        // A failure wins over a listing for the same path, and a path in neither table answers
        // with no categories.
        auto failure = failures.find(path);
        if (failure != failures.end())
            throw PlainLanguageError(failure->second);
        auto it = folders.find(path);
        return it == folders.end() ? std::vector<ScanCategory>{} : it->second;
    }
    void release(const std::string& path)
    {
        std::lock_guard lock(m_lock);
        m_released.insert(path);
        m_wake.notify_all();
    }
    int started() const
    {
        std::lock_guard lock(m_lock);
        return m_started;
    }
    // The stop token each drill was given, in the order they started.
    std::vector<std::stop_token> tokens() const
    {
        std::lock_guard lock(m_lock);
        return m_tokens;
    }

    bool drillDown = true;
    bool holding = false;
    std::map<std::string, std::vector<ScanCategory>> folders;
    std::map<std::string, std::string> failures;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::multiset<std::string> m_released;
    int m_started = 0;
    std::vector<std::stop_token> m_tokens;
};

} // namespace varnelle::test
