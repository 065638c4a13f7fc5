#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace varnelle {

class CloudClock {
public:
    virtual ~CloudClock() = default;
    virtual std::chrono::system_clock::time_point now() = 0;
    // Returns once `seconds` have passed; throws CancellationError when `stop` fires first.
    virtual void sleep(double seconds, std::stop_token stop) = 0;
};

class SystemCloudClock : public CloudClock {
public:
    std::chrono::system_clock::time_point now() override;
    void sleep(double seconds, std::stop_token stop) override;
};

class CloudJitterSource {
public:
    virtual ~CloudJitterSource() = default;
    virtual double fraction() = 0;
};

// k / 2^53 for k drawn uniformly from 0…2^53 by the system's random source.
class SystemCloudJitter : public CloudJitterSource {
public:
    double fraction() override;
};

namespace CloudBackoff {
double delay(int attempt, std::optional<double> retryAfter, double base, double cap,
             double jitterFraction);
}

// Limits how many provider requests run at once across every engine that shares it. Permits
// go to waiters strictly in arrival order.
class CloudRequestGate {
public:
    static constexpr int kMinLimit = 2;
    static constexpr int kMaxLimit = 4;

    explicit CloudRequestGate(int limit);

    int limit() const { return m_limit; }
    int inFlight() const;
    int peak() const;
    int waiting() const;

    // Blocks until a permit is held. A stop request while waiting leaves the queue and throws
    // CancellationError; a caller that finds a free permit gets it whatever its token says.
    void acquire(std::stop_token stop);
    void release();

    template <typename Operation> auto withPermit(Operation&& operation, std::stop_token stop)
    {
        acquire(stop);
        struct Releaser {
            CloudRequestGate* gate;
            ~Releaser() { gate->release(); }
        } releaser{this};
        return operation();
    }

private:
    struct Waiter {
        bool granted = false;
    };
    const int m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int m_inFlight = 0;
    int m_peak = 0;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace varnelle
