#pragma once

#include "core/scan/ScanEvent.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace varnelle {

// A stream of scan events with an unbounded buffer, filled by a producer on its own worker
// thread and read by one consumer. It ends exactly once: when the producer finishes it
// (normally or with an error) or when the consumer gives up (cancel() or destruction). The
// termination action runs once for every kind of ending, before the reader sees the end;
// anything sent after the end is discarded.
class ScanEventStream {
public:
    // The producer's side: send, then finish once.
    class Continuation {
    public:
        // Appends an event; discarded once the stream has ended.
        void yield(ScanEvent event);
        // Ends the stream normally, or with `error` (rethrown to the reader at the end).
        void finish(std::exception_ptr error = nullptr);
        bool hasEnded() const;

    private:
        friend class ScanEventStream;
        enum class State { open, terminating, ended };

        // Returns false when the stream had already begun to end.
        bool terminate(std::exception_ptr error, bool discardBuffered);

        mutable std::mutex m_lock;
        std::condition_variable m_changed;
        std::deque<ScanEvent> m_buffer;
        State m_state = State::open;
        std::exception_ptr m_error;
        std::function<void()> m_onTermination;
    };

    using Producer =
        std::function<void(const std::shared_ptr<Continuation>& out, std::stop_token stop)>;

    // Starts `producer` on a new thread. Its stop token is requested when the stream ends for
    // any reason, and when `stop` is requested. `onTermination` runs exactly once, after the
    // producer's stop has been requested.
    ScanEventStream(Producer producer, std::function<void()> onTermination,
                    std::stop_token stop = {});
    // Gives the stream up if it is still running, then waits for the producer to return.
    ~ScanEventStream();

    ScanEventStream(ScanEventStream&&) noexcept = default;
    ScanEventStream& operator=(ScanEventStream&&) = delete;
    ScanEventStream(const ScanEventStream&) = delete;
    ScanEventStream& operator=(const ScanEventStream&) = delete;

    // Blocks for the next event. At the end: no event after a normal finish or after the
    // consumer gave up; the producer's error is rethrown after a failing finish.
    std::optional<ScanEvent> next();

    // The consumer gives up: buffered events are dropped and the stream ends.
    void cancel();

    // Reads everything up to the end (rethrowing a producer's error).
    std::vector<ScanEvent> drain();

private:
    std::shared_ptr<Continuation> m_channel;
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_forwardStop;
    std::jthread m_producer;
};

} // namespace varnelle
