#pragma once

#include <chrono>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace varnelle {

// A short, self-thinning history behind a live chart: the last minute at full rate, one sample
// per ten seconds for the four minutes before it, nothing older, never more than 120 samples.
// Samples are stamped in seconds of the monotonic clock, so a wall-clock step back never
// freezes a history; they are turned into dates only to draw (dateOf).
template <typename Value>
class SampleRing {
public:
    struct Sample {
        double at = 0; // monotonic seconds
        Value value{};

        bool operator==(const Sample&) const = default;
    };

    static constexpr std::size_t maxSamples = 120;
    static constexpr double fineWindow = 60;
    static constexpr double coarseWindow = 300;
    static constexpr double coarseStep = 10;

    const std::vector<Sample>& samples() const { return m_samples; }
    bool isEmpty() const { return m_samples.empty(); }

    // A sample not later than the newest is discarded.
    void append(const Value& value, double at)
    {
        if (!std::isfinite(at))
            return;
        if (!m_samples.empty() && !(at > m_samples.back().at))
            return;
        m_samples.push_back({at, value});
        compact(at);
    }

    // The samples at most `seconds` old at `now` (a sample later than `now` is included).
    std::vector<Sample> window(double seconds, double now) const
    {
        std::vector<Sample> out;
        for (const auto& sample : m_samples)
            if (now - sample.at <= seconds)
                out.push_back(sample);
        return out;
    }

    // The window cut into runs wherever two samples are more than `breakAfter` apart.
    std::vector<std::vector<Sample>> segments(double seconds, double now, double breakAfter) const
    {
        std::vector<std::vector<Sample>> runs;
        for (const auto& sample : window(seconds, now)) {
            if (runs.empty() || sample.at - runs.back().back().at > breakAfter)
                runs.emplace_back();
            runs.back().push_back(sample);
        }
        return runs;
    }

    void removeAll() { m_samples.clear(); }

    // The wall-clock date of a monotonic stamp, given one pair of clock readings taken
    // together.
    static std::chrono::system_clock::time_point
    dateOf(double at, double monotonicNow, std::chrono::system_clock::time_point wallNow)
    {
        const auto age = std::chrono::duration<double>(monotonicNow - at);
        return wallNow - std::chrono::duration_cast<std::chrono::system_clock::duration>(age);
    }

private:
    void compact(double newest)
    {
        std::vector<Sample> kept;
        kept.reserve(m_samples.size());
        std::optional<double> bucket;
        for (const auto& sample : m_samples) {
            const double age = newest - sample.at;
            if (age > coarseWindow)
                continue;
            if (age <= fineWindow) {
                kept.push_back(sample);
                bucket.reset();
                continue;
            }
            const double step = std::floor(sample.at / coarseStep);
            if (!bucket || *bucket != step || kept.empty()) {
                kept.push_back(sample);
                bucket = step;
            } else {
                kept.back() = sample; // the latest sample of each step survives
            }
        }
        if (kept.size() > maxSamples)
            kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - maxSamples));
        m_samples = std::move(kept);
    }

    std::vector<Sample> m_samples;
};

} // namespace varnelle
