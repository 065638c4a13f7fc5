/*
 * Works out how long to wait between requests and limits how many may run at once. The clock and
 * the jitter source supply time and randomness, while the backoff delay is computed from its
 * arguments alone. The gate counts permits under one mutex, and each normal return from acquire
 * needs one release, which passes the permit to the longest waiter if there is one.
 */
#include "cloud/CloudPacing.h"

#include "core/base/Errors.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <thread>

namespace varnelle {

std::chrono::system_clock::time_point SystemCloudClock::now()
{
    return std::chrono::system_clock::now();
}

void SystemCloudClock::sleep(double seconds, std::stop_token stop)
{
    if (!(seconds > 0))
        seconds = 0;
    // No caller waits longer than an hour; a larger request must not overflow the count.
    seconds = std::min(seconds, 1.0e9);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait ends at the deadline or on a stop request, not on a
    // stray wakeup.
    never.wait_until(lock, stop, deadline, [] { return false; });
    if (stop.stop_requested())
        throw CancellationError();
}

double SystemCloudJitter::fraction()
{
    constexpr uint64_t kRange = (uint64_t(1) << 53) + 1; // 0 … 2^53 inclusive
    // Rejection sampling: draws in the incomplete top bucket would favour small values.
    constexpr uint64_t kLimit = UINT64_MAX - (UINT64_MAX % kRange + 1) % kRange;
    for (;;) {
        const uint64_t draw = QRandomGenerator::system()->generate64();
        // In small numbers: with 8 possible draws and a range of 3 the limit is 5, so each
        // remainder comes up twice.
        if (draw > kLimit)
            continue;
        return double(draw % kRange) / double(uint64_t(1) << 53);
    }
}

double CloudBackoff::delay(int attempt, std::optional<double> retryAfter, double base, double cap,
                           double jitterFraction)
{
    double j = jitterFraction;
    if (!(j > 0))
        j = 0;
    else if (j > 1)
        j = 1;
    if (retryAfter)
        return *retryAfter + 0.1 * *retryAfter * j;
    // Attempt 3 with base 1 and cap 60 gives raw 4, so the delay lies between 2 and 4.
    const int n = std::clamp(attempt, 1, 31);
    const double raw = std::min(base * std::ldexp(1.0, n - 1), cap);
    return raw / 2 + j * raw / 2;
}

CloudRequestGate::CloudRequestGate(int limit) : m_limit(std::clamp(limit, kMinLimit, kMaxLimit)) {}

int CloudRequestGate::inFlight() const
{
    std::lock_guard lock(m_mutex);
    return m_inFlight;
}

int CloudRequestGate::peak() const
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

int CloudRequestGate::waiting() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiters.size());
}

void CloudRequestGate::acquire(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    if (m_inFlight < m_limit) {
        ++m_inFlight;
        m_peak = std::max(m_peak, m_inFlight);
        return;
    }
    if (stop.stop_requested())
        throw CancellationError();
    auto waiter = std::make_shared<Waiter>();
    m_waiters.push_back(waiter);
    m_changed.wait(lock, stop, [&] { return waiter->granted; });
    // A grant wins over a simultaneous stop, because release has not lowered the count and the
    // permit would be lost.
    if (waiter->granted)
        return; // the permit was handed over; the caller releases it as usual
    std::erase(m_waiters, waiter);
    throw CancellationError();
}

void CloudRequestGate::release()
{
    std::lock_guard lock(m_mutex);
    if (!m_waiters.empty()) {
        // The count stays as it is during a handover, so a new caller cannot slip in first.
        m_waiters.front()->granted = true;
        m_waiters.pop_front();
        // All waiters share one condition, so waking just one could miss the granted one.
        m_changed.notify_all();
        return;
    }
    if (m_inFlight > 0)
        --m_inFlight;
}

} // namespace varnelle
