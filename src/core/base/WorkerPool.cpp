#include "core/base/WorkerPool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace varnelle {

namespace {

// Most of this work waits (on the disk, on a process, on its stop token) rather than
// computes, and a long walk or a held score must not keep a short listing waiting: the pool
// has more threads than processors, at least eight, made as work comes and let go when idle.
struct Pool {
    Pool() { threads.setMaxThreadCount(std::max(8, 2 * QThread::idealThreadCount())); }
    QThreadPool threads;
};

} // namespace

QThreadPool& workerPool()
{
    // Made on first use and kept to the end of the process, as Qt keeps its own pool: work
    // still running at exit is waited for there, ending on its own stop token.
    static Pool pool;
    return pool.threads;
}

} // namespace varnelle
