#include "platform/FreedMemory.h"

#include "core/base/WorkerPool.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnelle::platform {

namespace {

std::atomic<bool> freedMemoryReturnPending{false};

} // namespace

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Every heap of the process, the threads' as well as the main one: each free page inside
    // them goes back, not only the free top.
    ::malloc_trim(0);
#endif
}

void returnFreedMemorySoon()
{
    if (!QAbstractEventDispatcher::instance(QThread::currentThread()))
        return;
    if (freedMemoryReturnPending.exchange(true))
        return;
    QTimer::singleShot(0, [] {
        workerPool().start([] {
            freedMemoryReturnPending.store(false);
            returnFreedMemory();
        });
    });
}

} // namespace varnelle::platform
