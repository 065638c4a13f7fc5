#pragma once

#include "engine/walk/WalkContext.h"
#include "engine/walk/WalkScope.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

// A file met through more than one name by a walk on a helper thread: the calling thread
// decides later, in listing order, which measurement counts it.
struct LinkedFileSeen {
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t bytes;
};

// Where walks on helper threads have got to: they write the folder they are in, the thread
// that waits for them reads it and reports it as the operation's progress.
class WalkWhereabouts {
public:
    void set(const std::string& path)
    {
        std::lock_guard lock(m_lock);
        m_path = path;
        m_fresh = true;
    }
    // The folder written since the last call, if any.
    std::optional<std::string> take()
    {
        std::lock_guard lock(m_lock);
        if (!m_fresh)
            return std::nullopt;
        m_fresh = false;
        return m_path;
    }

private:
    std::mutex m_lock;
    std::string m_path;
    bool m_fresh = false;
};

// The context of a folder measured on a helper thread, on its own local volume: the scope
// check is by path alone, as for a folder measured in place, and nothing touches the
// session's state. What the session must hear of (media libraries passed over, files met
// through several names) is written down for the calling thread to settle.
class DetachedWalkContext : public WalkContext {
public:
    // `progress`, when given, hears where a long walk has got to (on the walking thread).
    DetachedWalkContext(const WalkScope& session, std::vector<LinkedFileSeen>& linked,
                        std::vector<std::string>& libraries,
                        std::function<void(const std::string&)> progress = {})
        : m_session(session), m_linked(linked), m_libraries(libraries),
          m_progress(std::move(progress))
    {
    }
    bool stopRequested() const override { return m_session.stopRequested(); }
    bool isOutOfScope(const std::string& path) override { return isOutOfScopeByPath(path); }
    bool isOutOfScopeByPath(const std::string& path) override
    {
        const auto reason = m_session.pathExclusion(path);
        if (!reason)
            return false;
        if (*reason == ScanScope::Exclusion::mediaLibrary)
            m_libraries.push_back(path);
        return true;
    }
    // Every folder in the walk lies on a local volume: its open cannot hang.
    bool canDescend(const std::string&, int) override { return true; }
    void progress(const std::string& path) override
    {
        if (m_progress)
            m_progress(path);
    }
    bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) override
    {
        return countLinkedBytesOnce(device, inode, 0);
    }
    // Where folders met inside may go to be measured by another walk.
    using HandOff = std::function<bool(platform::DirectoryReader&, const std::string&, int)>;
    void handOffTo(HandOff handOff) { m_handOff = std::move(handOff); }
    bool handOff(platform::DirectoryReader& folder, const std::string& path, int depth) override
    {
        return m_handOff && m_handOff(folder, path, depth);
    }
    bool countLinkedBytesOnce(std::uint64_t device, std::uint64_t inode,
                              std::int64_t bytes) override
    {
        if (!m_seen.insert({device, inode}).second)
            return false;
        m_linked.push_back({device, inode, bytes});
        return true;
    }

private:
    const WalkScope& m_session;
    std::vector<LinkedFileSeen>& m_linked;
    std::vector<std::string>& m_libraries;
    std::function<void(const std::string&)> m_progress;
    HandOff m_handOff;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_seen;
};

} // namespace varnelle
