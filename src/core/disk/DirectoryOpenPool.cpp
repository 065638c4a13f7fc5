/*
 * Runs submitted jobs on worker threads that are started on demand, up to a fixed bound. submit
 * queues a job and either starts a thread or wakes one; the threads loop in run, taking the oldest
 * job first. One mutex guards the queue, the counts and the stopping flag.
 */
#include "core/disk/DirectoryOpenPool.h"

#include <algorithm>

namespace varnelle {

DirectoryOpenPool::DirectoryOpenPool(std::size_t maxThreads)
    : m_maxThreads(std::max<std::size_t>(1, maxThreads))
{
}

DirectoryOpenPool::~DirectoryOpenPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void DirectoryOpenPool::submit(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(job));
    if (m_idleThreads == 0 && m_threads.size() < m_maxThreads)
        m_threads.emplace_back([this] { run(); });
    else
        m_wake.notify_one();
}

void DirectoryOpenPool::drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void DirectoryOpenPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idleThreads;
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idleThreads;
        // An empty queue after the wait means stopping, so jobs already queued at destruction
        // still run before the join.
        if (m_queue.empty())
            return; // stopping
        auto job = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        // m_running went up before this unlock, so drain cannot miss a job that has left the
        // queue.
        lock.unlock();
        job();
        lock.lock();
        --m_running;
        if (m_queue.empty() && m_running == 0)
            m_idle.notify_all();
    }
}

DirectoryOpenPool& DirectoryOpenPool::shared()
{
    static auto* pool = new DirectoryOpenPool(4);
    return *pool;
}

} // namespace varnelle
