#pragma once

#include "monitor/TimerSource.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// Asks, then verifies: nothing is reported closed merely because it was asked to close. The
// caller's request asks the system to end something; the coordinator then watches the running
// test for a fixed window and says what really happened. Main thread only.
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

inline constexpr std::string_view notCheckedText =
    "Quit requested. Whether the app closed could not be checked.";
inline constexpr std::string_view stoppedWaitingText =
    "Stopped waiting for the app to close. Its exit has not been verified.";

// Stopping `stop` ends the wait early with the "Stopped waiting" outcome; the request itself
// is not undone.
QCoro::Task<Outcome> requestAndVerify(Request request, RunningTest isRunning,
                                      TimerSource& timers = TimerSource::system(),
                                      std::stop_token stop = {});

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

// Ask, verify, then phrase the outcome: the one close flow both monitoring pages use. The
// caller acts on the report (records a confirmed close, offers recovery for a still-running
// target) and shows its message.
QCoro::Task<Report> askVerifyReport(Request request, RunningTest isRunning, Lines lines,
                                    TimerSource& timers = TimerSource::system(),
                                    std::stop_token stop = {});

std::string cannotVerifyMessage(std::string_view name);
std::string forceRefusedMessage(std::string_view name, std::string_view device);
std::string recoveryDialogMessage(std::string_view name, bool offersForce, std::string_view device);
std::string batchForceRefusedMessage(const std::vector<std::string>& names,
                                     std::string_view device);

} // namespace QuitCoordinator

} // namespace varnelle
