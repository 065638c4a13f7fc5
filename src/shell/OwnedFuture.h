#pragma once

#include "shell/ModelOwner.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>

namespace varnelle {

// Awaits a worker's future for the model that started the work, inside a QCoro coroutine:
//
//     auto future = QtConcurrent::run([engine, token = m_stop.get_token()] { … });
//     const auto outcome = co_await OwnedFuture(this, future);
//     if (!outcome)
//         co_return; // the model went: touch nothing of it
//
// The coroutine resumes from the owner's event loop with the future's result once the worker
// ends: never inside the call that started it, even when the worker was quicker, so a model's
// "under way" state always comes before its outcome. When the owner goes first, it resumes at
// once with nothing (`std::nullopt`, or `false` for a `QFuture<void>`), from the owner's
// destruction, after the owner's own members are gone. So no frame waits past its owner for
// an event loop that may never run again, holding what it captured until the program ends.
// The owner requests its stop source as it goes, and the worker, which holds its own copies
// of what it needs, ends on its own soon after.
//
// Owners are models: a widget is refused (see modelOwner), at compile time where the owner's
// type is known and at run time where it is handed as a plain QObject*.
template <typename T> class OwnedFuture {
public:
    using Result = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

    template <typename Owner>
    OwnedFuture(Owner* owner, QFuture<T> future)
        : m_owner(modelOwner(owner)), m_future(std::move(future))
    {
    }

    bool await_ready() const { return !m_owner; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        new Resumer(m_owner.data(), m_future, waiting);
    }

    Result await_resume()
    {
        if (!m_owner)
            return Result{};
        if constexpr (std::is_void_v<T>) {
            m_future.waitForFinished(); // finished already; rethrows what the worker threw
            return true;
        } else {
            return m_future.result();
        }
    }

private:
    // The owner's child: it resumes the waiting frame once, when the future finishes or when
    // the owner's destruction takes it along, whichever comes first.
    class Resumer final : public QFutureWatcher<T> {
    public:
        Resumer(QObject* owner, const QFuture<T>& future, std::coroutine_handle<> waiting)
            : QFutureWatcher<T>(owner), m_waiting(waiting)
        {
            QObject::connect(this, &QFutureWatcherBase::finished, this, [this] {
                this->deleteLater();
                resume();
            });
            this->setFuture(future);
        }
        ~Resumer() override { resume(); }

    private:
        void resume()
        {
            if (auto waiting = std::exchange(m_waiting, {}))
                waiting.resume();
        }

        std::coroutine_handle<> m_waiting;
    };

    QPointer<QObject> m_owner;
    QFuture<T> m_future;
};

} // namespace varnelle
