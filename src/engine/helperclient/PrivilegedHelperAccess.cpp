/*
 * Gives callers on different threads access to one helper client, made on first use and moved to
 * the thread this object was constructed on. Install, remove and refresh run on the client's
 * thread and, when called from another, return before the work is done. A memory purge instead
 * waits for its answer, either by turning the event loop or by sleeping on a condition variable,
 * and rethrows any failure to its caller.
 */
#include "engine/helperclient/PrivilegedHelperAccess.h"

#include "core/base/Errors.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>

namespace varnelle {

namespace {

// One purge's answer, shared by the waiting caller and the call on the client's thread; the
// caller may give up first, so neither owns it alone.
struct PendingPurge {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    std::exception_ptr error;
};

// `pending` is taken by value so the coroutine keeps it alive after a caller gives up. An
// exception is stored rather than left to escape, since the waiting caller is the one to rethrow
// it.
QCoro::Task<> purgeOn(PrivilegedHelperClient* client, std::shared_ptr<PendingPurge> pending)
{
    std::exception_ptr error;
    try {
        co_await client->purgeInactiveMemory();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(pending->lock);
        pending->error = error;
        pending->done = true;
    }
    pending->answered.notify_all();
}

// Runs `work` on the thread the client lives on: at once when that is this thread.
template <typename Work> void onThreadOf(PrivilegedHelperClient& client, Work work)
{
    // A queued call runs only once the client's thread returns to its event loop, so `work` must
    // not refer to the caller's locals.
    if (client.thread() == QThread::currentThread())
        work();
    else
        QMetaObject::invokeMethod(&client, std::move(work), Qt::QueuedConnection);
}

} // namespace

PrivilegedHelperAccess::PrivilegedHelperAccess(PrivilegedHelperClient::Options options)
    : m_options(std::move(options)), m_thread(QThread::currentThread())
{
}

PrivilegedHelperAccess::~PrivilegedHelperAccess() = default;

HelperState PrivilegedHelperAccess::stateOf(const PrivilegedHelperClient::Status& status)
{
    using Kind = PrivilegedHelperClient::StatusKind;
    switch (status.kind) {
    case Kind::failed:
        return HelperState::failed(status.failureText);
    case Kind::ready:
        return {HelperState::Kind::ready, status.failureText};
    case Kind::awaitingApproval:
        return HelperState::awaitingApproval();
    case Kind::notInstalled:
        return HelperState::notInstalled();
    case Kind::unsupported:
        return HelperState::unsupported();
    }
    return HelperState::notInstalled();
}

PrivilegedHelperClient& PrivilegedHelperAccess::client()
{
    // Held through creation and the move, so simultaneous first calls make one client and none
    // sees it before it is on its thread.
    std::lock_guard lock(m_lock);
    if (!m_client) {
        // Made lazily: reading the helper's state asks the system bus, which no scan needs.
        m_client = std::make_unique<PrivilegedHelperClient>(m_options);
        // Qt lets an object be pushed only from the thread it lives on, so the creating thread has
        // to do this.
        if (m_thread && m_thread != QThread::currentThread())
            m_client->moveToThread(m_thread);
    }
    return *m_client;
}

HelperState PrivilegedHelperAccess::state()
{
    return stateOf(client().status());
}

void PrivilegedHelperAccess::install()
{
    auto& helper = client();
    onThreadOf(helper, [&helper] { helper.install(); });
}

void PrivilegedHelperAccess::remove()
{
    auto& helper = client();
    onThreadOf(helper, [&helper] { helper.remove(); });
}

void PrivilegedHelperAccess::refresh()
{
    auto& helper = client();
    onThreadOf(helper, [&helper] { helper.refresh(); });
}

void PrivilegedHelperAccess::observe(QObject* receiver, std::function<void()> changed)
{
    // With `receiver` as context, `changed` runs on the receiver's thread and the connection ends
    // when the receiver is destroyed.
    QObject::connect(&client(), &PrivilegedHelperClient::statusChanged, receiver,
                     std::move(changed));
}

void PrivilegedHelperAccess::purgeMemory(std::stop_token stop)
{
    // Checked first, so a call already stopped neither creates the client nor starts a purge.
    if (stop.stop_requested())
        throw CancellationError();
    auto& helper = client();
    auto pending = std::make_shared<PendingPurge>();
    const auto answered = [&pending] {
        std::lock_guard lock(pending->lock);
        return pending->done;
    };
    if (helper.thread() == QThread::currentThread()) {
        // The replies come through this thread's own event loop: keep it turning meanwhile.
        purgeOn(&helper, pending);
        while (!answered()) {
            // A stop ends only the wait; the purge already begun carries on and leaves its result
            // in `pending`.
            if (stop.stop_requested())
                throw CancellationError();
            // This returns at once when no events are pending, so the 1 ms sleep after it keeps
            // the loop from spinning.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        PrivilegedHelperClient* target = &helper;
        QMetaObject::invokeMethod(
            target, [target, pending] { purgeOn(target, pending); }, Qt::QueuedConnection);
        std::unique_lock lock(pending->lock);
        while (!pending->done) {
            if (stop.stop_requested())
                throw CancellationError();
            // A stop request does not signal this condition, so the wait wakes every 50 ms to look
            // for one.
            pending->answered.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    // The lock taken in the other-thread branch ended with its block, so locking the same mutex
    // again here cannot deadlock.
    std::lock_guard lock(pending->lock);
    if (pending->error)
        std::rethrow_exception(pending->error);
}

} // namespace varnelle
