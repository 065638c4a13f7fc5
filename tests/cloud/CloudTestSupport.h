#pragma once

#include "cloud/CloudConditions.h"
#include "cloud/CloudHTTP.h"
#include "cloud/CloudPacing.h"
#include "cloud/CloudProviderModels.h"
#include "core/base/Errors.h"

#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

namespace varnelle {
// gtest finds PrintTo through the namespace of its argument, so it sits in varnelle and not in
// varnelle::test. Failed comparisons then print the error's description instead of raw bytes.
inline void PrintTo(const CloudProviderError& error, std::ostream* out)
{
    *out << error.description();
}
} // namespace varnelle

namespace varnelle::test {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

inline Clock::time_point at(int64_t unixSeconds)
{
    return Clock::time_point(std::chrono::seconds(unixSeconds));
}

// Time that moves only when told to (or when slept), and records every sleep.
class FakeClock : public CloudClock {
public:
    explicit FakeClock(Clock::time_point start = at(1'700'000'000)) : m_now(start) {}
    Clock::time_point now() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void sleep(double seconds, std::stop_token stop) override
    {
        // Runs before the lock is taken, so a hook may call now() or advance() without
        // deadlocking, and before the stop check, so a stop requested by the hook cancels this
        // very sleep.
        if (onSleep)
            onSleep();
        if (stop.stop_requested())
            throw CancellationError();
        std::lock_guard lock(m_mutex);
        // Reached when the sleep was not cancelled; a cancelled one leaves no record.
        sleeps.push_back(seconds);
        if (advanceOnSleep)
            m_now +=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    void advance(Clock::duration by)
    {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }
    std::vector<double> sleeps;
    // Off by default: sleeps are recorded but time stands still, so time-based rules are not
    // triggered by retry waits.
    bool advanceOnSleep = false;
    std::function<void()> onSleep;

private:
    std::mutex m_mutex;
    Clock::time_point m_now;
};

class FixedJitter : public CloudJitterSource {
public:
    explicit FixedJitter(double value) : value(value) {}
    double fraction() override { return value; }
    double value;
};

struct StaticNetwork : CloudNetworkStatusProvider {
    CloudNetworkState value;
    CloudNetworkState state() override { return value; }
};
struct StaticThermal : CloudThermalStatusProvider {
    CloudThermalState value = CloudThermalState::nominal;
    CloudThermalState state() override { return value; }
};
// Answers the listed states in turn, then repeats the last.
struct ScriptedPower : CloudPowerStatusProvider {
    std::deque<CloudPowerState> script;
    CloudPowerState state() override
    {
        if (script.empty())
            return {};
        // The last state is never removed. A script of A, B, C answers A, B, C, C and so on; an
        // empty script answers a default state.
        auto value = script.front();
        if (script.size() > 1)
            script.pop_front();
        return value;
    }
};

// Used with its defaults, it lets scans run without pausing. Tests may swap a single member of the
// returned monitor for their own.
inline CloudConditionMonitor calmConditions()
{
    return {std::make_shared<StaticNetwork>(), std::make_shared<StaticThermal>(),
            std::make_shared<ScriptedPower>(), CloudPausePolicy::standard()};
}

// A provider whose answers are a function of the cursor and the call number.
class ScriptedProvider : public CloudProvider {
public:
    using Answer = std::function<CloudPage(const std::optional<CloudCursor>&, int call)>;
    ScriptedProvider(CloudProviderID id, Answer answer) : m_id(id), m_answer(std::move(answer)) {}
    CloudProviderID id() const override { return m_id; }
    CloudPage listPage(const std::optional<CloudCursor>& after, std::stop_token) override
    {
        int call = 0;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the answer is computed, so calls that end in an exception are
            // counted too. The first call has number 1.
            cursors.push_back(after);
            call = int(cursors.size());
        }
        // Called after the lock is released, so a slow or throwing answer does not hold the mutex.
        return m_answer(after, call);
    }
    CloudRevocationOutcome revoke(std::stop_token) override
    {
        if (revokeError)
            throw *revokeError;
        return revokeOutcome;
    }
    std::vector<std::optional<CloudCursor>> cursors;
    CloudRevocationOutcome revokeOutcome = CloudRevocationOutcome::revokedAtProvider();
    std::optional<CloudProviderError> revokeError;

private:
    std::mutex m_mutex;
    CloudProviderID m_id;
    Answer m_answer;
};

inline std::vector<CloudEntry> items(int count, int firstId = 0)
{
    std::vector<CloudEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.emplace_back(
            CloudItem{std::to_string(firstId + i), "f", {}, {}, {}, false, {}, {}, {}});
    return entries;
}

// A drive of `pages` pages of `perPage` entries; cursors are "p<N>" for page N (1-based) and
// the last page is settled with "settled".
inline ScriptedProvider::Answer pagedDrive(int pages, int perPage)
{
    return [pages, perPage](const std::optional<CloudCursor>& after, int) {
        int index = 1;
        // No cursor, or one such as "settled", means page 1; "p3" means page 3.
        if (after && after->rawValue.starts_with("p"))
            index = std::stoi(after->rawValue.substr(1));
        CloudPage page;
        // Ids continue across pages: with two entries a page, page 3 starts at id 4.
        page.entries = items(perPage, (index - 1) * perPage);
        // Exactly one of the two cursors is set. Of three pages, the first two point to "p2" and
        // "p3", and the third is settled.
        if (index < pages)
            page.next = CloudCursor{"p" + std::to_string(index + 1)};
        else
            page.settled = CloudCursor{"settled"};
        return page;
    };
}

} // namespace varnelle::test
