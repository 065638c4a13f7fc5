#pragma once

#include "core/base/WorkerPool.h"
#include "shell/ModelOwner.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace varnelle {

// Runs `work` on the shared thread pool for the model that asked and awaits its answer inside a
// QCoro coroutine, as OwnedFuture awaits a worker's future:
//
//     auto reading = OwnedRun(this, [monitor, token = m_stop.get_token()] { … });
//     const auto answer = co_await reading;
//     if (!answer)
//         co_return; // the owner went: touch nothing of it
//
// For work that repeats every second or two (a sampling loop): a future tells its watcher of
// the start, of each result and of the end, each a separate wake-up of the owner's thread, with
// the worker and the owner taking turns at the future's lock in between. Here the worker's end
// reaches the owner's thread as one queued call, whatever it answered.
//
// The work starts at once. The coroutine resumes from the owner's event loop with the answer
// once the work ends, never inside the call that started it, even when the work was quicker.
// What the work threw comes out of the co_await. When the owner goes first, the coroutine
// resumes at once with nothing, from the owner's destruction; the work, which holds its own
// copies of what it needs, ends on its own and calls no one. A flow that awaits this one
// resumes then too, still inside that destruction, perhaps inside its parent's: it checks a
// QPointer to the owner (already empty) before anything else, not one to the parent, which a
// QPointer still shows while the parent's QWidget part deletes its children. For the same
// reason the owner itself is a model, never a widget (see modelOwner): refused at compile time
// where its type is known, at run time where it is handed as a plain QObject*.
template <typename T> class OwnedRun {
public:
    template <typename Owner, typename Work>
    OwnedRun(Owner* owner, Work work)
        : m_owner(modelOwner(owner)), m_state(std::make_shared<State>())
    {
        workerPool().start([state = m_state, work = std::make_shared<Work>(std::move(work))] {
            std::optional<T> answer;
            std::exception_ptr failure;
            try {
                answer.emplace((*work)());
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(state->lock);
            state->answer = std::move(answer);
            state->failure = std::move(failure);
            state->ended = true;
            if (state->resumer)
                state->resumer->deliverLater();
        });
    }

    bool await_ready() const { return !m_owner; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto* resumer = new Resumer(m_owner.data(), m_state, waiting);
        std::lock_guard lock(m_state->lock);
        m_state->resumer = resumer;
        if (m_state->ended)
            resumer->deliverLater();
    }

    // Resumed by the delivery, the answer is read without the state's lock: the worker wrote it
    // before posting the delivery (or this thread saw it end, under the lock) and touches it no
    // more. Taking the lock here would put this thread to sleep at once, on every reading, while
    // a worker that has just posted still holds it, and wake it again when it lets go.
    std::optional<T> await_resume()
    {
        if (!m_owner)
            return std::nullopt;
        if (m_state->failure)
            std::rethrow_exception(m_state->failure);
        return std::move(m_state->answer);
    }

private:
    class Resumer;

    // Shared by the worker and the owner's thread, under `lock`.
    struct State {
        std::mutex lock;
        bool ended = false;
        std::optional<T> answer;
        std::exception_ptr failure;
        Resumer* resumer = nullptr; // while it lives
    };

    // The owner's child: it resumes the waiting frame once, when the work's end is delivered or
    // when the owner's destruction takes it along, whichever comes first.
    class Resumer final : public QObject {
    public:
        Resumer(QObject* owner, std::shared_ptr<State> state, std::coroutine_handle<> waiting)
            : QObject(owner), m_state(std::move(state)), m_waiting(waiting)
        {
        }
        ~Resumer() override
        {
            // Once delivered, nothing posts to this object again: the one delivery was posted
            // under the lock and that post has let go of this object before the delivery could
            // run. Before that, a worker that ends from here on finds no one; one posting now is
            // waited for, and what it posted goes with this object.
            if (!m_delivered) {
                std::lock_guard lock(m_state->lock);
                m_state->resumer = nullptr;
            }
            resume();
        }

        // Called under the state's lock, from any thread.
        void deliverLater()
        {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_delivered = true;
                    deleteLater();
                    resume();
                },
                Qt::QueuedConnection);
        }

    private:
        void resume()
        {
            if (auto waiting = std::exchange(m_waiting, {}))
                waiting.resume();
        }

        std::shared_ptr<State> m_state;
        std::coroutine_handle<> m_waiting;
        bool m_delivered = false; // on the owner's thread
    };

    QPointer<QObject> m_owner;
    std::shared_ptr<State> m_state;
};

template <typename Owner, typename Work>
OwnedRun(Owner*, Work) -> OwnedRun<std::invoke_result_t<Work&>>;

} // namespace varnelle
