#pragma once

#include "monitor/TimerSource.h"

#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

// Asks, then verifies: nothing is reported closed merely because it was asked to close. The
// caller's request asks the system to end something; the coordinator then watches the running
// test for a fixed window and says what really happened. Main thread only. What the person is
// told about each outcome is in core/process/QuitWording.
namespace QuitCoordinator {

inline constexpr std::chrono::seconds verifyWindow{6};
inline constexpr std::chrono::milliseconds pollInterval{400};

struct Outcome {
    enum class Kind { cannotVerify, failed, confirmedClosed, stillRunning };

    Kind kind = Kind::cannotVerify;
    std::string text; // for cannotVerify and failed

    static Outcome cannotVerify(std::string text) { return {Kind::cannotVerify, std::move(text)}; }
    static Outcome failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static Outcome confirmedClosed() { return {Kind::confirmedClosed, {}}; }
    static Outcome stillRunning() { return {Kind::stillRunning, {}}; }

    bool operator==(const Outcome&) const = default;
};

// Resolves to a failure text, or nothing when the request was made.
using Request = std::function<QCoro::Task<std::optional<std::string>>()>;
// Whether the target still runs. Something alive that this application may not signal still
// runs.
using RunningTest = std::function<bool()>;
// Told each target's outcome, by its place in the list, as soon as it is known.
using Settled = std::function<void(std::size_t, const Outcome&)>;

// Stopping `stop` ends the wait early with the "Stopped waiting" outcome; the request itself
// is not undone.
QCoro::Task<Outcome> requestAndVerify(Request request, RunningTest isRunning,
                                      TimerSource& timers = TimerSource::system(),
                                      std::stop_token stop = {});

// Watches targets that have all been asked already, within one window from now: each is
// confirmed closed at the first test that finds it gone, and those still there once the window
// has passed are still running. A target without a test cannot be verified. Outcomes in the
// tests' order; stopping `stop` leaves every target not yet settled unverified.
QCoro::Task<std::vector<Outcome>> verifyAll(std::vector<RunningTest> tests, TimerSource& timers,
                                            std::stop_token stop = {}, Settled settled = {});

// What the person is told after one close, by outcome. `failedPrefix` goes before the system's
// own failure text ("Couldn't quit Firefox: "); empty when the request already phrases it.
struct Lines {
    std::string cannotVerify;
    std::string failedPrefix;
    std::string closed;
    std::string stillRunning;
};

// What happened to one close, and the one line that tells the person.
struct Report {
    Outcome outcome;
    std::string message;

    bool closed() const { return outcome.kind == Outcome::Kind::confirmedClosed; }
    bool stillRunning() const { return outcome.kind == Outcome::Kind::stillRunning; }
};

Report report(Outcome outcome, const Lines& lines);

} // namespace QuitCoordinator

} // namespace varnelle
