#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varnelle {

// A small, bounded set of worker threads for directory opens. An open on a hung NFS, sshfs
// or FUSE mount can block its thread for minutes; bounding the pool keeps such opens from
// piling up threads, and work queued behind them simply waits its turn.
class DirectoryOpenPool {
public:
    explicit DirectoryOpenPool(std::size_t maxThreads);
    // Joins the workers: every submitted job must be able to finish.
    ~DirectoryOpenPool();
    DirectoryOpenPool(const DirectoryOpenPool&) = delete;
    DirectoryOpenPool& operator=(const DirectoryOpenPool&) = delete;

    void submit(std::function<void()> job);

    // Blocks until the queue is empty and no job runs.
    void drain();

    // The process's pool. One per process on purpose: its bound is on the threads the whole
    // process may have stuck in hung mounts, whichever scan or window asked, and a pool per
    // owner would multiply it. It is never destroyed, so exiting never waits on a hung mount.
    static DirectoryOpenPool& shared();

private:
    void run();

    const std::size_t m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_idleThreads = 0;
    std::size_t m_running = 0;
    bool m_stopping = false;
};

} // namespace varnelle
