/*
 * Passes events from a producer thread to one reader through a buffer guarded by a mutex and a
 * condition variable. The producer's finish() and the reader's cancel() both go through
 * terminate(), where the first caller wins and later ones change nothing. The state moves from
 * open to terminating to ended, and next() reports the end only in the last state, once the buffer
 * is empty.
 */
#include "core/scan/ScanEventStream.h"

namespace varnelle {

void ScanEventStream::Continuation::yield(ScanEvent event)
{
    {
        std::lock_guard lock(m_lock);
        // Tested under the same lock as the append, so no event can slip into the buffer after
        // cancel() has cleared it.
        if (m_state != State::open)
            return;
        m_buffer.push_back(std::move(event));
    }
    m_changed.notify_all();
}

void ScanEventStream::Continuation::finish(std::exception_ptr error)
{
    terminate(std::move(error), /*discardBuffered*/ false);
}

bool ScanEventStream::Continuation::hasEnded() const
{
    std::lock_guard lock(m_lock);
    return m_state != State::open;
}

bool ScanEventStream::Continuation::terminate(std::exception_ptr error, bool discardBuffered)
{
    std::function<void()> action;
    {
        std::lock_guard lock(m_lock);
        if (m_state != State::open)
            return false;
        // This middle state already refuses events and further endings, while a reader with an
        // empty buffer keeps waiting until the action below has run.
        m_state = State::terminating;
        m_error = std::move(error);
        if (discardBuffered)
            m_buffer.clear();
        // Moving the action out lets it run without the lock and frees what it captured when this
        // call returns.
        action = std::move(m_onTermination);
        m_onTermination = nullptr;
    }
    // Outside the lock: the action calls into the engine, which may call back into us.
    if (action) {
        try {
            action();
        } catch (...) {
            // A failing termination action must not keep the reader from seeing the end.
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_state = State::ended;
    }
    m_changed.notify_all();
    return true;
}

ScanEventStream::ScanEventStream(Producer producer, std::function<void()> onTermination,
                                 std::stop_token stop)
    : m_channel(std::make_shared<Continuation>())
{
    // Copies of a stop_source share one stop state, so a request made through either lambda's copy
    // reaches the producer's token.
    std::stop_source producerStop;
    m_channel->m_onTermination = [producerStop,
                                  onTermination = std::move(onTermination)]() mutable {
        producerStop.request_stop();
        if (onTermination)
            onTermination();
    };
    // This only asks the producer to stop; the stream ends when the producer returns. If stop was
    // already requested, the callback runs right here, before the thread starts.
    if (stop.stop_possible())
        m_forwardStop = std::make_unique<std::stop_callback<std::function<void()>>>(
            stop, std::function<void()>([producerStop]() mutable { producerStop.request_stop(); }));
    m_producer = std::jthread(
        [channel = m_channel, producer = std::move(producer), token = producerStop.get_token()] {
            // An exception that left the thread function would end the process, so it is handed to
            // the reader instead.
            try {
                producer(channel, token);
                channel->finish();
            } catch (...) {
                channel->finish(std::current_exception());
            }
        });
}

ScanEventStream::~ScanEventStream()
{
    if (!m_channel)
        return; // moved from
    // The stop request must come before the join, or a producer that runs until told to stop would
    // block the destructor for good.
    cancel();
    if (m_producer.joinable())
        m_producer.join();
}

std::optional<ScanEvent> ScanEventStream::next()
{
    std::unique_lock lock(m_channel->m_lock);
    m_channel->m_changed.wait(lock, [&] {
        return !m_channel->m_buffer.empty() || m_channel->m_state == Continuation::State::ended;
    });
    // The buffer is looked at before the error, so events sent ahead of a failure are still
    // delivered first.
    if (!m_channel->m_buffer.empty()) {
        auto event = std::move(m_channel->m_buffer.front());
        m_channel->m_buffer.pop_front();
        return event;
    }
    if (m_channel->m_error)
        std::rethrow_exception(m_channel->m_error);
    return std::nullopt;
}

void ScanEventStream::cancel()
{
    m_channel->terminate(nullptr, /*discardBuffered*/ true);
}

std::vector<ScanEvent> ScanEventStream::drain()
{
    std::vector<ScanEvent> out;
    // Blocks until the stream ends. If next() throws, the events collected so far are lost with
    // the local vector.
    while (auto event = next())
        out.push_back(std::move(*event));
    return out;
}

} // namespace varnelle
