#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <utility>

namespace varnelle {

// How a worker hands calls to the main thread for an owner that may go first, without the
// owner ever waiting for the worker:
//
//     auto relay = std::make_shared<MainThreadRelay>();
//     new MainThreadRelay::Receiver(relay, this); // the owner's child
//     QtConcurrent::run([relay, self = QPointer(this)] { relay->post([self] { … }); });
//
// The worker holds only the relay. A call posted while the receiver lives runs on the
// receiver's thread, in order; once the receiver has gone (with its owner), a post reaches no
// one. The receiver lets go of the relay under its lock, so a post is never made to an object
// being deleted, and what was posted but not yet run goes with it.
class MainThreadRelay {
public:
    class Receiver final : public QObject {
    public:
        Receiver(std::shared_ptr<MainThreadRelay> relay, QObject* parent)
            : QObject(parent), m_relay(std::move(relay))
        {
            std::lock_guard lock(m_relay->m_lock);
            m_relay->m_receiver = this;
        }
        ~Receiver() override
        {
            std::lock_guard lock(m_relay->m_lock);
            if (m_relay->m_receiver == this)
                m_relay->m_receiver = nullptr;
        }

    private:
        std::shared_ptr<MainThreadRelay> m_relay;
    };

    // From any thread.
    template <typename Call> void post(Call call)
    {
        std::lock_guard lock(m_lock);
        if (m_receiver)
            QMetaObject::invokeMethod(m_receiver, std::move(call), Qt::QueuedConnection);
    }

private:
    std::mutex m_lock;
    QObject* m_receiver = nullptr;
};

} // namespace varnelle
